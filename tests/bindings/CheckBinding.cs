// Checks of the C# declarations against the built library: the VARIANT's
// size, both user values (64-bit, and 32-bit sign-extended), the stop
// answer, the messages and the byte-order utilities.
//
//   CheckBinding SAMPLE.mp3 SAMPLE.jpg
//
// Prints one line per failed check; exit status 0 when all hold.
//
//   CheckBinding --layout
//   CheckBinding --read FILE...
//
// Print what tests/bindings/reference.c prints with the same arguments, from
// the declarations of ZarvoRead: the records' sizes and offsets and the
// constants, or every file read through ZarvoRead in four ways.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Zarvo;

static class CheckBinding
{
    static int failures;
    static int calls;
    static int wrongUserData;
    static long expectedUserData;
    static int stopAfter;

    static void Check(bool condition, string what)
    {
        if (condition) return;
        Console.WriteLine("failed: " + what);
        ++failures;
    }

    static byte CountItem(IntPtr name, Variant value, long userData)
    {
        ++calls;
        if (userData != expectedUserData) ++wrongUserData;
        return (byte)(calls == stopAfter ? 0 : 1);
    }

    static int Enumerate(bool exif, string fileName, long userData, int stop)
    {
        calls = 0;
        wrongUserData = 0;
        stopAfter = stop;
        expectedUserData = userData;
        TagEnumCallback callback = CountItem;
        int result = exif ? Native.EnumExifTags(fileName, callback, (int)userData)
                          : Native.EnumID3Tags(fileName, callback, userData);
        GC.KeepAlive(callback);
        return result;
    }

    // ---- What reference.c prints, through the declarations ----

    static readonly object[][] Constants = {
        new object[] {"ZARVO_E_ARGUMENT", ReadResults.Argument},
        new object[] {"ZARVO_E_NOT_FOUND", ReadResults.NotFound},
        new object[] {"ZARVO_E_DIRECTORY", ReadResults.Directory},
        new object[] {"ZARVO_E_ACCESS", ReadResults.Access},
        new object[] {"ZARVO_E_NOT_FILE", ReadResults.NotFile},
        new object[] {"ZARVO_E_IO", ReadResults.IO},
        new object[] {"ZARVO_E_UNKNOWN_KIND", ReadResults.UnknownKind},
        new object[] {"ZARVO_E_DAMAGED", ReadResults.Damaged},
        new object[] {"ZARVO_E_LIMIT", ReadResults.Limit},
        new object[] {"ZARVO_E_NO_MEMORY", ReadResults.NoMemory},
        new object[] {"ZARVO_E_CALLBACK", ReadResults.Callback},
        new object[] {"ZARVO_READER_AUTO", Readers.Auto},
        new object[] {"ZARVO_READER_EXIF", Readers.Exif},
        new object[] {"ZARVO_READER_ID3", Readers.Id3},
        new object[] {"ZARVO_ORDER_NONE", ByteOrders.None},
        new object[] {"ZARVO_ORDER_LITTLE", ByteOrders.Little},
        new object[] {"ZARVO_ORDER_BIG", ByteOrders.Big},
        new object[] {"ZARVO_ITEM_FRAME_FLAGS", ItemFlags.FrameFlags},
        new object[] {"ZARVO_ITEM_NOT_READ", ItemFlags.NotRead},
        new object[] {"ZARVO_ITEM_ENCRYPTED", ItemFlags.Encrypted},
        new object[] {"ZARVO_ITEM_INFLATED", ItemFlags.Inflated},
        new object[] {"ZARVO_ITEM_UNSYNCHRONISED", ItemFlags.Unsynchronised},
        new object[] {"ZARVO_ALL_VALUE_BYTES", ZarvoOptions.AllValueBytes},
        new object[] {"ZARVO_MAX_INFLATED_BYTES", ZarvoOptions.MaxInflatedBytes},
    };

    // Each record's C name and members, with the binding's member names.
    static readonly object[][] Records = {
        new object[] {"ZarvoOptions", typeof(ZarvoOptions), new[] {
            "size", "size", "reader", "reader", "max_value_bytes", "maxValueBytes"}},
        new object[] {"ZarvoItem", typeof(ZarvoItem), new[] {
            "size", "size", "flags", "flags", "group", "group", "name", "name", "tag", "tag", "type", "type",
            "byte_order", "byteOrder", "count", "count", "reserved", "reserved", "data", "data",
            "data_size", "dataSize", "offset", "offset", "text", "text", "text_size", "textSize"}},
        new object[] {"ZarvoStatus", typeof(ZarvoStatus), new[] {
            "size", "size", "code", "code", "system_error", "systemError", "warnings", "warnings",
            "offset", "offset", "message", "message"}},
    };

    const int ShownBytes = 16;
    const ulong LimitedBytes = 64;
    const int StopAt = 2;
    const int FirstMessage = -12;
    const int LastMessage = 1;
    static readonly string[] ReadModes = {"defaults", "limited", "exif", "stop"};

    static Stream output;
    static int itemsSeen;
    static int itemsStopAt;

    static void Put(string text)
    {
        var bytes = Encoding.UTF8.GetBytes(text);
        output.Write(bytes, 0, bytes.Length);
    }

    static void PrintLayout()
    {
        foreach (var record in Records)
        {
            var type = (Type)record[1];
            var members = (string[])record[2];
            Put("sizeof " + record[0] + " " + Marshal.SizeOf(type) + "\n");
            for (int i = 0; i < members.Length; i += 2)
                Put("offsetof " + record[0] + "." + members[i] + " " + Marshal.OffsetOf(type, members[i + 1]) + "\n");
        }
        foreach (var constant in Constants)
            Put("const " + constant[0] + " " + constant[1] + "\n");
    }

    static int PrintReadItem(IntPtr pointer, IntPtr user)
    {
        ZarvoItem item = ZarvoItem.At(pointer);
        var line = new StringBuilder();
        line.AppendFormat("item {0}:{1} tag={2} type={3} order={4} count={5} flags={6} size={7} offset={8} data=",
                          item.Group, item.Name, item.tag, item.type, item.byteOrder, item.count, item.flags,
                          item.dataSize, item.offset);
        byte[] data = item.Data();
        if (item.data == IntPtr.Zero)
            line.Append("-");
        else
            for (int i = 0; data != null && i < data.Length && i < ShownBytes; ++i)
                line.Append(data[i].ToString("X2"));
        string text = item.Text;
        line.Append(text == null ? " text=-" : " text[" + item.textSize + "]=" + text);
        Put(line + "\n");
        return ++itemsSeen == itemsStopAt ? 0 : 1;
    }

    static void ReadFile(string path, int mode)
    {
        var options = ZarvoOptions.Defaults();
        var status = ZarvoStatus.New();
        if (mode == 1) options.maxValueBytes = LimitedBytes;
        if (mode == 2) options.reader = Readers.Exif;
        itemsSeen = 0;
        itemsStopAt = mode == 3 ? StopAt : -1;

        Put("read " + ReadModes[mode] + "\n");
        ZarvoItemCallback callback = PrintReadItem;
        int result;
        if (mode == 0)
        {
            IntPtr raw = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(ZarvoStatus)));
            try
            {
                Marshal.StructureToPtr(status, raw, false);
                result = Native.ZarvoRead(Native.Utf8Path(path), IntPtr.Zero, callback, IntPtr.Zero, raw);
                status = (ZarvoStatus)Marshal.PtrToStructure(raw, typeof(ZarvoStatus));
            }
            finally
            {
                Marshal.FreeHGlobal(raw);
            }
        }
        else
        {
            result = Native.ZarvoRead(Native.Utf8Path(path), ref options, callback, IntPtr.Zero, ref status);
        }
        GC.KeepAlive(callback);
        Put("result " + result + " code=" + status.code + " system_error=" + status.systemError + " warnings=" +
            status.warnings + " offset=" + status.offset + " message=" + status.Message + "\n");
        Put("message " + Native.Utf8(Native.ZarvoMessage(result)) + "\n");
    }

    // Runs --layout or --read; false for neither.
    static bool PrintWhatTheReferencePrints(string[] args)
    {
        if (args.Length == 0 || args[0] != "--layout" && args[0] != "--read") return false;
        using (output = Console.OpenStandardOutput())
        {
            if (args[0] == "--layout")
            {
                PrintLayout();
                return true;
            }
            for (int code = FirstMessage; code <= LastMessage; ++code)
                Put("message of " + code + ": " + Native.Utf8(Native.ZarvoMessage(code)) + "\n");
            for (int i = 1; i < args.Length; ++i)
                for (int mode = 0; mode < ReadModes.Length; ++mode)
                    ReadFile(args[i], mode);
        }
        return true;
    }

    static int Main(string[] args)
    {
        if (PrintWhatTheReferencePrints(args)) return 0;

#if ZARVO_WIN64
        Check(Marshal.SizeOf(typeof(Variant)) == 24, "a VARIANT is 24 bytes in a 64-bit Windows process");
#else
        Check(Marshal.SizeOf(typeof(Variant)) == 16, "a VARIANT is 16 bytes");
#endif

        Check(Enumerate(false, args[0], 0x0123456789ABCDEF, 0) == Results.Ok, "EnumID3Tags gives 0");
        Check(calls == 14, "EnumID3Tags delivers the sample's 14 items");
        Check(wrongUserData == 0, "the 64-bit user value reaches every callback");
        Check(Enumerate(true, args[1], -2, 0) == Results.Ok, "EnumExifTags gives 0");
        Check(calls == 24, "EnumExifTags delivers the sample's 24 items");
        Check(wrongUserData == 0, "the 32-bit user value arrives sign-extended");
        Check(Enumerate(false, args[0], 7, 3) == Results.Ok, "a stop answer gives 0");
        Check(calls == 3, "no callback after the stop answer");
        Check(Enumerate(false, "no-such-file.mp3", 7, 0) == Results.NoFile, "a missing file gives 1");

        Check(Native.Message(Results.NoFile) == "Could not find the file.", "the message of result 1");
        Check(Native.Message(Results.Error) == "Unknow error.", "the message of result -1");

        var number = new byte[] {0x01, 0x01, 0, 0};
        Native.SynSafeToNormal(number, 2);
        Check(number[0] == 0x01 && number[1] == 0x02, "SynSafeToNormal spreads 0x101 into 0x201");
        Native.NormalToSynSafe(number, 2);
        Check(number[0] == 0x01 && number[1] == 0x01, "NormalToSynSafe packs 0x201 into 0x101");
        var bytes = new byte[] {1, 2, 3, 4};
        Native.MotoIntelRev(bytes, 4);
        Check(bytes[0] == 4 && bytes[3] == 1, "MotoIntelRev reverses the bytes");
        var text = new ushort[] {0x4100, 0x4200, 0};
        Native.Utf16Rev(text);
        Check(text[0] == 0x0041 && text[1] == 0x0042, "Utf16Rev swaps every unit");

        if (failures != 0) return 1;
        Console.WriteLine("all checks passed");
        return 0;
    }
}
