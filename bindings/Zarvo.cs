// Zarvo for .NET and Mono: P/Invoke declarations of the exports of
// Zarvo.dll (libzarvo.so on Linux), the callback delegate and the value
// forms, as Zarvo.h declares them.
//
// Every export and the callback use the cdecl convention. The callback gets
// the item's name, its value as a VARIANT passed by value (16 bytes), and
// the user value: 64-bit for EnumID3Tags, 32-bit (sign-extended) for
// EnumExifTags. It answers a byte: non-zero to go on, zero to stop.
//
// A value belongs to the library and is valid only during the callback:
// copy it with Text or Bytes there. Keep the delegate alive (in a variable)
// for as long as the enumeration runs. A callback must not let a managed
// exception out (the run-time cannot carry it through the library): catch
// everything inside it and answer 0 to stop.
using System;
using System.Runtime.InteropServices;

namespace Zarvo
{
    public static class Results
    {
        public const int Ok = 0;
        public const int NoFile = 1;
        public const int NotJpeg = 2;
        public const int NoExif = 3;
        public const int BadExifHeader = 4;
        public const int Error = -1;
    }

    // OLE Automation's VARIANT: the type, three reserved words, then 8 bytes
    // holding the BSTR or SAFEARRAY pointer. 16 bytes on 32 and 64 bits; a
    // sequential struct of four ushort and an IntPtr would be 12 on 32-bit.
    [StructLayout(LayoutKind.Explicit, Size = 16)]
    public struct Variant
    {
        public const ushort VT_BSTR = 8;
        public const ushort VT_UI1 = 17;
        public const ushort VT_ARRAY = 0x2000;

        [FieldOffset(0)] public ushort vt;
        [FieldOffset(2)] public ushort wReserved1;
        [FieldOffset(4)] public ushort wReserved2;
        [FieldOffset(6)] public ushort wReserved3;
        [FieldOffset(8)] public long llVal;
        [FieldOffset(8)] public IntPtr pointer;  // bstrVal or parray

        public bool IsText { get { return vt == VT_BSTR; } }
        public bool IsBytes { get { return vt == (VT_ARRAY | VT_UI1) && pointer != IntPtr.Zero; } }

        // A copy of a text value's text ("" for the empty text's null BSTR).
        public string Text()
        {
            if (!IsText) throw new InvalidOperationException("not a text value");
            int units = (int)OleAutomation.SysStringLen(pointer);
            return units == 0 ? "" : Marshal.PtrToStringUni(pointer, units);
        }

        // A copy of a byte-array value's bytes.
        public byte[] Bytes()
        {
            if (!IsBytes) throw new InvalidOperationException("not a byte-array value");
            int lower, upper;
            if (OleAutomation.SafeArrayGetLBound(pointer, 1, out lower) < 0 ||
                OleAutomation.SafeArrayGetUBound(pointer, 1, out upper) < 0)
                throw new InvalidOperationException("the array's bounds cannot be read");
            long count = (long)upper - lower + 1;
            var bytes = new byte[count > 0 ? count : 0];
            if (bytes.Length == 0) return bytes;
            // A balanced lock of our own, as the library allows during the callback.
            IntPtr data;
            if (OleAutomation.SafeArrayAccessData(pointer, out data) < 0)
                throw new InvalidOperationException("the array cannot be read");
            try
            {
                Marshal.Copy(data, bytes, 0, bytes.Length);
            }
            finally
            {
                OleAutomation.SafeArrayUnaccessData(pointer);
            }
            return bytes;
        }
    }

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate byte TagEnumCallback(IntPtr name, Variant value, long userData);

    public static class Native
    {
        // "zarvo": Zarvo.dll on Windows (names are not case-sensitive there),
        // libzarvo.so elsewhere.
        const string Library = "zarvo";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false)]
        public static extern int EnumID3Tags(string fileName, TagEnumCallback callback, long userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false)]
        public static extern int EnumExifTags(string fileName, TagEnumCallback callback, int userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void ErrCodeToString(int code, byte[] buffer, int size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void SynSafeToNormal(byte[] value, byte byteLen);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void NormalToSynSafe(byte[] value, byte byteLen);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void MotoIntelRev(byte[] buffer, ushort len);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Utf16Rev(ushort[] text);

        // The item's name: 8-bit text in the ANSI code page.
        public static string Name(IntPtr name) { return Marshal.PtrToStringAnsi(name); }

        // The English message of a result code.
        public static string Message(int code)
        {
            var buffer = new byte[64];
            ErrCodeToString(code, buffer, buffer.Length - 1);
            int length = Array.IndexOf(buffer, (byte)0);
            return System.Text.Encoding.ASCII.GetString(buffer, 0, length < 0 ? buffer.Length : length);
        }
    }

    // The OLE Automation functions a host reads values with: oleaut32's
    // (stdcall) on Windows, the library's own elsewhere.
    public static class OleAutomation
    {
        static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        public static uint SysStringLen(IntPtr bstr)
        {
            return OnWindows ? Windows.SysStringLen(bstr) : Elsewhere.SysStringLen(bstr);
        }

        public static int SafeArrayGetLBound(IntPtr array, uint dimension, out int bound)
        {
            return OnWindows ? Windows.SafeArrayGetLBound(array, dimension, out bound)
                             : Elsewhere.SafeArrayGetLBound(array, dimension, out bound);
        }

        public static int SafeArrayGetUBound(IntPtr array, uint dimension, out int bound)
        {
            return OnWindows ? Windows.SafeArrayGetUBound(array, dimension, out bound)
                             : Elsewhere.SafeArrayGetUBound(array, dimension, out bound);
        }

        public static int SafeArrayAccessData(IntPtr array, out IntPtr data)
        {
            return OnWindows ? Windows.SafeArrayAccessData(array, out data) : Elsewhere.SafeArrayAccessData(array, out data);
        }

        public static int SafeArrayUnaccessData(IntPtr array)
        {
            return OnWindows ? Windows.SafeArrayUnaccessData(array) : Elsewhere.SafeArrayUnaccessData(array);
        }

        static class Windows
        {
            const string Library = "oleaut32.dll";
            [DllImport(Library)] public static extern uint SysStringLen(IntPtr bstr);
            [DllImport(Library)] public static extern int SafeArrayGetLBound(IntPtr array, uint dimension, out int bound);
            [DllImport(Library)] public static extern int SafeArrayGetUBound(IntPtr array, uint dimension, out int bound);
            [DllImport(Library)] public static extern int SafeArrayAccessData(IntPtr array, out IntPtr data);
            [DllImport(Library)] public static extern int SafeArrayUnaccessData(IntPtr array);
        }

        static class Elsewhere
        {
            const string Library = "zarvo";
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint SysStringLen(IntPtr bstr);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int SafeArrayGetLBound(IntPtr array, uint dimension, out int bound);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int SafeArrayGetUBound(IntPtr array, uint dimension, out int bound);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int SafeArrayAccessData(IntPtr array, out IntPtr data);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int SafeArrayUnaccessData(IntPtr array);
        }
    }
}
