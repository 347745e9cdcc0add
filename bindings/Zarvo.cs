// Zarvo for .NET and Mono: P/Invoke declarations of the exports of
// Zarvo.dll (libzarvo.so on Linux), the callback delegates, the value forms
// and ZarvoRead's records, as Zarvo.h declares them.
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
//
// ZarvoRead takes the path as UTF-8 on every platform: pass
// Native.Utf8Path(path), a zero-terminated byte array (UnmanagedType.LPUTF8Str
// is missing from .NET Framework before 4.7). Each item reaches a
// ZarvoItemCallback as a pointer to a ZarvoItem, valid during the callback
// only: read it with ZarvoItem.At and copy its texts and bytes there
// (Group, Name, Text, Data). The same rules hold for the delegate as above;
// it answers non-zero to go on, zero to stop.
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
    // holding the BSTR or SAFEARRAY pointer; a sequential struct of four
    // ushort and an IntPtr would be 12 on 32-bit. 16 bytes, but 24 in a
    // 64-bit Windows process (the union also holds a record's two
    // pointers): build an x64 Windows program with /define:ZARVO_WIN64.
#if ZARVO_WIN64
    [StructLayout(LayoutKind.Explicit, Size = 24)]
#else
    [StructLayout(LayoutKind.Explicit, Size = 16)]
#endif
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

    // ZarvoRead's result codes: 0 or one of these (ZARVO_E_*).
    public static class ReadResults
    {
        public const int Ok = 0;
        public const int Argument = -1;
        public const int NotFound = -2;
        public const int Directory = -3;
        public const int Access = -4;
        public const int NotFile = -5;
        public const int IO = -6;
        public const int UnknownKind = -7;
        public const int Damaged = -8;
        public const int Limit = -9;
        public const int NoMemory = -10;
        public const int Callback = -11;
    }

    // ZarvoOptions.reader (ZARVO_READER_*).
    public static class Readers
    {
        public const int Auto = 0;
        public const int Exif = 1;
        public const int Id3 = 2;
    }

    // ZarvoItem.byteOrder (ZARVO_ORDER_*).
    public static class ByteOrders
    {
        public const ushort None = 0;
        public const ushort Little = 1;
        public const ushort Big = 2;
    }

    // ZarvoItem.flags (ZARVO_ITEM_*): the low 16 bits are an ID3v2 frame's
    // flag bytes as stored.
    public static class ItemFlags
    {
        public const uint FrameFlags = 0x0000FFFF;
        public const uint NotRead = 0x00010000;
        public const uint Encrypted = 0x00020000;
        public const uint Inflated = 0x00040000;
        public const uint Unsynchronised = 0x00080000;
    }

    // The options of one ZarvoRead call; start from ZarvoOptions.Defaults().
    // The members are in Zarvo.h's order, with the platform's C alignment:
    // 16 bytes on 32 and 64 bits.
    [StructLayout(LayoutKind.Sequential)]
    public struct ZarvoOptions
    {
        public const ulong AllValueBytes = ulong.MaxValue;
        public const uint MaxInflatedBytes = 64u * 1024u * 1024u;

        public uint size;
        public int reader;              // Readers.*
        public ulong maxValueBytes;     // larger byte values are not read

        public static ZarvoOptions Defaults()
        {
            var options = new ZarvoOptions();
            options.size = (uint)Marshal.SizeOf(typeof(ZarvoOptions));
            options.reader = Readers.Auto;
            options.maxValueBytes = AllValueBytes;
            return options;
        }
    }

    // One item, valid only during the callback. 80 bytes on 64 bits, 72 on
    // 32-bit Windows (the 64-bit members are 8-aligned there too).
    [StructLayout(LayoutKind.Sequential)]
    public struct ZarvoItem
    {
        public uint size;               // the library's sizeof(ZarvoItem)
        public uint flags;              // ItemFlags.*
        public IntPtr group;
        public IntPtr name;
        public uint tag;                // Exif tag number, ID3v2 frame identifier
        public ushort type;             // Exif field type
        public ushort byteOrder;        // ByteOrders.*
        public uint count;              // Exif count
        public uint reserved;
        public IntPtr data;             // zero when not read or empty
        public ulong dataSize;
        public long offset;             // in the file; -1 for decoded data
        public IntPtr text;             // zero where the item has no text
        public ulong textSize;

        // The item the callback's pointer points to.
        public static ZarvoItem At(IntPtr item)
        {
            return (ZarvoItem)Marshal.PtrToStructure(item, typeof(ZarvoItem));
        }

        public string Group { get { return Native.Utf8(group); } }
        public string Name { get { return Native.Utf8(name); } }
        // The text, or null where the item has none.
        public string Text { get { return text == IntPtr.Zero ? null : Native.Utf8(text, checked((int)textSize)); } }

        // A copy of the bytes, or null when they were not read.
        public byte[] Data()
        {
            if ((flags & ItemFlags.NotRead) != 0) return null;
            var bytes = new byte[checked((int)dataSize)];
            if (bytes.Length > 0) Marshal.Copy(data, bytes, 0, bytes.Length);
            return bytes;
        }
    }

    // What became of a ZarvoRead call; start from ZarvoStatus.New(). 280
    // bytes on 32 and 64 bits.
    [StructLayout(LayoutKind.Sequential)]
    public struct ZarvoStatus
    {
        public uint size;
        public int code;                // ReadResults.*
        public int systemError;         // errno, or GetLastError on Windows
        public uint warnings;           // damaged parts skipped
        public long offset;             // -1 for none
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)]
        public byte[] message;          // UTF-8, zero-terminated

        public static ZarvoStatus New()
        {
            var status = new ZarvoStatus();
            status.size = (uint)Marshal.SizeOf(typeof(ZarvoStatus));
            status.message = new byte[256];
            return status;
        }

        public string Message
        {
            get
            {
                if (message == null) return "";
                int length = Array.IndexOf(message, (byte)0);
                return System.Text.Encoding.UTF8.GetString(message, 0, length < 0 ? message.Length : length);
            }
        }
    }

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int ZarvoItemCallback(IntPtr item, IntPtr user);

    public static class Native
    {
        // "zarvo": Zarvo.dll on Windows (names are not case-sensitive there),
        // libzarvo.so elsewhere.
        const string Library = "zarvo";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false,
                   ThrowOnUnmappableChar = true)]
        public static extern int EnumID3Tags(string fileName, TagEnumCallback callback, long userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, BestFitMapping = false,
                   ThrowOnUnmappableChar = true)]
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

        // path: Utf8Path(...). options and status may be null (the
        // overload below).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ZarvoRead(byte[] path, ref ZarvoOptions options, ZarvoItemCallback callback, IntPtr user,
                                           ref ZarvoStatus status);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ZarvoRead(byte[] path, IntPtr options, ZarvoItemCallback callback, IntPtr user,
                                           IntPtr status);

        // The message of a ZarvoRead result code: a static UTF-8 text (Utf8).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ZarvoMessage(int code);

        // The path as ZarvoRead takes it: UTF-8, zero-terminated.
        public static byte[] Utf8Path(string path)
        {
            return System.Text.Encoding.UTF8.GetBytes(path + "\0");
        }

        // The zero-terminated UTF-8 text at the pointer (or its first
        // length bytes); null for a null pointer.
        public static string Utf8(IntPtr text, int length = -1)
        {
            if (text == IntPtr.Zero) return null;
            if (length < 0)
                for (length = 0; Marshal.ReadByte(text, length) != 0; ++length) { }
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return System.Text.Encoding.UTF8.GetString(bytes);
        }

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
