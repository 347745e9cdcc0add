// A C# host of Zarvo: enumerates the file named on the command line and
// prints every item, as examples/host.c does.
//
//   ListTags FILE
//
// A file that starts with FF D8 is read for Exif entries, any other for ID3
// tags. One line per item: the name, then the text in UTF-8, or "<N bytes>"
// and the first bytes in hex. Exit status 0 when the enumeration ran to its
// end, 1 on a failure (the library's, or one the callback caught), 2 on a
// usage error.
//
// Windows (32-bit, beside Zarvo.dll):  csc /platform:x86 ListTags.cs ..\bindings\Zarvo.cs
// Mono:                                mcs ListTags.cs ../bindings/Zarvo.cs
using System;
using System.IO;
using System.Text;
using Zarvo;

static class ListTags
{
    const int ShownBytes = 16;

    static Stream output;

    static void WriteLine(string line)
    {
        byte[] bytes = new UTF8Encoding(false).GetBytes(line + "\n");
        output.Write(bytes, 0, bytes.Length);
    }

    static string BytesLine(byte[] bytes)
    {
        var line = new StringBuilder();
        line.Append('<').Append(bytes.Length).Append(" bytes>");
        for (int i = 0; i < bytes.Length; ++i)
        {
            if (i == ShownBytes)
            {
                line.Append(" ...");
                break;
            }
            line.Append(' ').Append(bytes[i].ToString("X2"));
        }
        return line.ToString();
    }

    // Set when the callback caught a failure and stopped the enumeration.
    static bool callbackFailed;

    static byte PrintItem(IntPtr name, Variant value, long userData)
    {
        // Nothing may leave the callback: a failure stops the enumeration.
        try
        {
            string text = value.IsText ? value.Text()
                        : value.IsBytes ? BytesLine(value.Bytes())
                        : "<value of type " + value.vt + ">";
            WriteLine(Native.Name(name) + ": " + text);
            return 1;  // go on
        }
        catch (Exception e)
        {
            Console.Error.WriteLine(e.Message);
            callbackFailed = true;
            return 0;
        }
    }

    static bool StartsLikeJpeg(string fileName)
    {
        try
        {
            using (var file = File.OpenRead(fileName))
            {
                return file.ReadByte() == 0xFF && file.ReadByte() == 0xD8;
            }
        }
        catch (IOException)
        {
            return false;
        }
        catch (UnauthorizedAccessException)
        {
            return false;
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: ListTags FILE");
            return 2;
        }
        TagEnumCallback callback = PrintItem;  // alive until the call returns
        int result;
        using (output = Console.OpenStandardOutput())
        {
            result = StartsLikeJpeg(args[0]) ? Native.EnumExifTags(args[0], callback, 0)
                                             : Native.EnumID3Tags(args[0], callback, 0);
        }
        if (result != Results.Ok)
        {
            Console.Error.WriteLine("{0}: {1} (result {2})", args[0], Native.Message(result), result);
            return 1;
        }
        return callbackFailed ? 1 : 0;
    }
}
