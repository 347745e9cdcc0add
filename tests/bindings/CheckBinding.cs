// Checks of the C# declarations against the built library: the VARIANT's
// size, both user values (64-bit, and 32-bit sign-extended), the stop
// answer, the messages and the byte-order utilities.
//
//   CheckBinding SAMPLE.mp3 SAMPLE.jpg
//
// Prints one line per failed check; exit status 0 when all hold.
using System;
using System.Runtime.InteropServices;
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

    static int Main(string[] args)
    {
        Check(Marshal.SizeOf(typeof(Variant)) == 16, "a VARIANT is 16 bytes");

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
