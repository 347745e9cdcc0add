/*
 * Zarvo: a read-only walker over the metadata of MP3 and JPEG files.
 *
 * Zarvo hands the descriptive items of a media file to the host, one at a
 * time, through a callback:
 *
 *   - EnumID3Tags:  the seven values of an ID3v1 trailer ("Title", "Artist",
 *                   "Album", "Year", "Comment", "Genre", "GenreID") as text,
 *                   then every frame of an ID3v2 tag at the start of the file
 *                   as raw bytes, named by its frame identifier;
 *   - EnumExifTags: every entry of the Exif directories of a JPEG file as
 *                   text, named by its tag, then the embedded thumbnail as
 *                   raw bytes under the name "SubImage".
 *
 * The library interprets structure, not content: ID3v2 frames and the
 * thumbnail arrive exactly as stored in the file. It never writes a file and
 * keeps no settings.
 *
 * Values. Every item's value is an OLE Automation VARIANT in one of two forms:
 *
 *   - text value:       vt == VT_BSTR; bstrVal holds the item's 8-bit text
 *                       converted to UTF-16 through the ANSI code page (on
 *                       Windows the process's, elsewhere Windows-1252). An
 *                       empty text is a null bstrVal: read it as "".
 *   - byte-array value: vt == (VT_ARRAY | VT_UI1); parray is a one-dimensional
 *                       SAFEARRAY of bytes with lower bound 0 and exactly as
 *                       many elements as the item has bytes (possibly none:
 *                       the upper bound then reads -1).
 *
 * Value texts. What the text values hold, as 8-bit text before the
 * conversion above:
 *
 *   - ID3v1: "Title", "Artist", "Album" and "Comment" come from fields of 30
 *     bytes, "Year" from one of 4. Each text is its field's bytes up to the
 *     first zero byte, or the whole field; nothing is trimmed, so blanks
 *     that pad a field arrive with it. In an ID3v1.1 trailer the zero byte
 *     before the track number ends the comment, and the track number is not
 *     delivered. "Genre" is the name of the genre byte from the library's
 *     table of codes 0 to 147, spelled as there, without spaces
 *     ("ClassicRock", "Psychadelic"); codes 148 to 255 give the empty text.
 *     "GenreID" is the genre byte in decimal, "0" to "255".
 *   - Exif entries: the entry's elements, decoded in the file's byte order
 *     and written one after another with ";" between them and no blanks:
 *       BYTE, SHORT, LONG, UNDEFINED: unsigned decimal; UNDEFINED bytes are
 *                    numbers too (the version bytes "0230" give 48;50;51;48);
 *       SBYTE, SSHORT, SLONG: signed decimal, "-" before a negative number;
 *       RATIONAL, SRATIONAL: numerator "/" denominator as stored, each an
 *                    unsigned or signed 32-bit decimal ("72/1", "-3/10");
 *       ASCII:       one text, the bytes up to the first zero or all of them;
 *       FLOAT, DOUBLE: at most 15 significant digits, trailing zeros
 *                    dropped; fixed notation for magnitudes from 0.0001 up
 *                    to below 10^15, else the digits, "E" and the power of
 *                    ten ("1E15", "1.5E-7"); "INF", "-INF", "NAN"; zero is
 *                    "0". A FLOAT shows the digits of its exact value (0.1f
 *                    gives 0.100000001490116).
 *     A count of 0 or of 2^31 and more, or a type other than 1 to 12, gives
 *     the empty text.
 *   - Decimal separator: the one character between the whole and the
 *     fraction digits of FLOAT and DOUBLE texts, read once when the library
 *     is loaded; "." when it cannot be read. On Windows it is the first
 *     character of the decimal separator (LOCALE_SDECIMAL) of the locale of
 *     the thread that loads Zarvo.dll; elsewhere the C library's decimal
 *     point, which is "." unless the host set another locale before loading
 *     the library. No thousands separator is ever written.
 *   - Exif names: the tag's name from the library's table, spelled as there
 *     ("ExposureTime", "StripByteConunts"), else "Unknow:$" and the tag
 *     number as four upper-case hexadecimal digits ("Unknow:$8825"). Four
 *     entries are not items of their own: the thumbnail's offset and length
 *     (0x0201, 0x0202), which locate "SubImage", the pointer to the Exif
 *     directory (0x8769), whose entries are delivered in its place, and the
 *     pointer to the interoperability directory (0xA005), which is not
 *     walked.
 *
 * Ownership. The host owns the path, the callback and the user value. The
 * name and the BSTR or SAFEARRAY behind a value belong to the library and are
 * valid only until the callback returns. Do not free, clear, resize, unlock
 * or write to them. Reading is free: SysStringLen, SafeArrayGetLBound /
 * SafeArrayGetUBound, and a balanced SafeArrayAccessData /
 * SafeArrayUnaccessData pair of the host's own. To keep a value, copy it
 * before returning (VariantCopy into a VARIANT of the host's, which the host
 * later releases with VariantClear). During an ID3v2 frame's callback its
 * array is locked, so destroying it fails.
 *
 * Calls. Every callback is made synchronously on the thread that called the
 * enumerator, one at a time. The enumerators start no threads (ZarvoReadBatch,
 * below, is the one function of the library that does), take no locks
 * and keep no state between calls, so any number of enumerations may run at
 * once on different threads, and a callback may itself start another
 * enumeration.
 *
 * File names on Windows. The interface takes 8-bit names in the process's
 * ANSI code page, so a name with a character that code page lacks (Cyrillic
 * or Japanese under code page 1252) cannot be passed: converted, it holds
 * '?' and names no file (ZARVO_NO_FILE). A program that declares the UTF-8
 * active code page in its application manifest (bindings/utf8-codepage.manifest;
 * Windows 10 version 1903 and later) has UTF-8 as its ANSI code page and
 * passes any name as UTF-8. Text values are then converted from UTF-8 as
 * well: a byte of an 8-bit text that is not UTF-8 (a Latin-1 e-acute, the
 * byte 0xE9, in an ID3v1 field) arrives as U+FFFD. Names may be of any
 * length: one of 260 characters or more is made absolute and given the
 * long-path prefix. After ZARVO_NO_FILE or ZARVO_ERROR, GetLastError (errno
 * elsewhere) holds the system's reason, 0 when the file's content failed.
 *
 * On Windows the OLE Automation types and functions are the system's
 * (oleaut32). Elsewhere this header declares the same subset and the library
 * exports it, so that a host reads and copies values the same way on every
 * platform.
 */
#ifndef ZARVO_H
#define ZARVO_H

#include <stdint.h>

#if defined(_WIN32)
#  include <windows.h>
#  include <oleauto.h>
#  define ZARVO_CALL __cdecl
   /* The DLL's exports are listed in its module-definition file. */
#  define ZARVO_API
#else
#  define ZARVO_CALL
#  if defined(ZARVO_BUILDING) && defined(__GNUC__)
#    define ZARVO_API __attribute__((visibility("default")))
#  else
#    define ZARVO_API
#  endif
#endif

/* The library's version, as ZarvoVersion gives it at run time. */
#define ZARVO_VERSION_MAJOR 0
#define ZARVO_VERSION_MINOR 2
#define ZARVO_VERSION_PATCH 0
#define ZARVO_VERSION "0.2.0"

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_WIN32)
/* ---- OLE Automation subset, with the names and semantics of Windows ---- */

typedef uint16_t OLECHAR;   /* one UTF-16 code unit */
typedef OLECHAR *BSTR;      /* length-prefixed, zero-terminated; null reads as "" */
typedef uint16_t VARTYPE;
typedef int32_t HRESULT;
typedef int32_t LONG;       /* 32 bits, as on Windows */
typedef uint32_t ULONG;

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_ARRAY = 0x2000
};

#define S_OK                 ((HRESULT)0)
#define E_UNEXPECTED         ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY        ((HRESULT)0x8007000Eu)
#define E_INVALIDARG         ((HRESULT)0x80070057u)
#define DISP_E_BADVARTYPE    ((HRESULT)0x80020008u)
#define DISP_E_BADINDEX      ((HRESULT)0x8002000Bu)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000Du)
#define SUCCEEDED(hr)        (((HRESULT)(hr)) >= 0)
#define FAILED(hr)           (((HRESULT)(hr)) < 0)

typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;     /* bytes per element */
    uint32_t cLocks;         /* SafeArrayAccessData calls not yet balanced */
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

typedef struct tagVARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        uint8_t bVal;
        double dblVal;
        BSTR bstrVal;
        SAFEARRAY *parray;
    };
} VARIANT;
typedef VARIANT VARIANTARG;

/* A new BSTR of len code units, copied from str when it is not null (else
 * left unset), zero-terminated. Null when memory cannot be obtained. */
ZARVO_API BSTR SysAllocStringLen(const OLECHAR *str, uint32_t len);
/* Frees a BSTR; a null BSTR is ignored. */
ZARVO_API void SysFreeString(BSTR bstr);
/* The number of code units in a BSTR, 0 for a null BSTR. */
ZARVO_API uint32_t SysStringLen(BSTR bstr);

/* A new array of fixed-size elements (VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4,
 * VT_UI4, VT_R4, VT_R8, VT_I8, VT_UI8), zero-filled; null for any other
 * element type, no dimension, or when memory cannot be obtained. */
ZARVO_API SAFEARRAY *SafeArrayCreate(VARTYPE vt, uint32_t cDims, SAFEARRAYBOUND *rgsabound);
/* Locks the array's storage and gives its address; balance with Unaccess. */
ZARVO_API HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
/* Releases one lock; E_UNEXPECTED when the array is not locked. */
ZARVO_API HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
/* Bounds of dimension nDim (counted from 1); DISP_E_BADINDEX for no such. */
ZARVO_API HRESULT SafeArrayGetLBound(SAFEARRAY *psa, uint32_t nDim, LONG *plLbound);
ZARVO_API HRESULT SafeArrayGetUBound(SAFEARRAY *psa, uint32_t nDim, LONG *plUbound);
/* Frees the array; DISP_E_ARRAYISLOCKED, and nothing freed, while it is locked. */
ZARVO_API HRESULT SafeArrayDestroy(SAFEARRAY *psa);

/* Sets vt to VT_EMPTY. */
ZARVO_API void VariantInit(VARIANTARG *pvarg);
/* Frees what the VARIANT owns (BSTR or array) and sets it to VT_EMPTY;
 * DISP_E_ARRAYISLOCKED, and nothing freed, for a locked array. */
ZARVO_API HRESULT VariantClear(VARIANTARG *pvarg);
/* Clears dest, then makes it a deep copy of src (new BSTR, new array). */
ZARVO_API HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);

#endif /* !_WIN32 */

/* ---- Results ---- */

/* The result of EnumID3Tags and EnumExifTags. */
typedef int32_t EnumResult;

enum {
    ZARVO_OK = 0,              /* ran to its end, or the host answered stop */
    ZARVO_NO_FILE = 1,         /* no such file, or the name is a directory */
    ZARVO_NOT_JPEG = 2,        /* EnumExifTags: no FF D8 at the start or no FF D9 at the end */
    ZARVO_NO_EXIF = 3,         /* EnumExifTags: no APP1 segment */
    ZARVO_BAD_EXIF_HEADER = 4, /* EnumExifTags: the APP1 segment is not "Exif" with 42 */
    ZARVO_ERROR = -1           /* anything that failed after the file was found */
};

/* ---- The host's callback ---- */

/*
 * Receives one item: its name (zero-terminated 8-bit text, never empty),
 * its value (a text value or a byte-array value, see above, passed by value)
 * and the host's user value. Answer non-zero to go on, zero to stop: only the
 * low 8 bits of the answer count, so a function returning 256 stops.
 *
 * Errors that leave the callback. An error that propagates out of the
 * callback ends the enumeration with ZARVO_ERROR, after every value still
 * held is released and the file closed; it does not reach the enumerator's
 * caller, and callbacks made before it stand. Which errors those are:
 *   - native build: a C++ exception (host and library share one C++
 *     run-time);
 *   - Zarvo.dll (32-bit Windows): any structured exception that no handler
 *     inside the callback takes, except a stack overflow. That covers an MSVC
 *     C++ throw (code 0xE06D7363), a Delphi raise, RaiseException with any
 *     other code, and faults such as an access violation. Before the call
 *     returns, the callback's stack frames are unwound as the system unwinds them
 *     (RtlUnwind), so their unwind handlers run: MSVC destructors and
 *     __finally blocks, Delphi finally blocks. An exception the callback
 *     handles itself is no concern of the library's and the enumeration goes
 *     on. A stack overflow (0xC00000FD) is passed on untouched, as the
 *     thread cannot safely go on after it.
 * Zarvo.dll carries a C++ run-time of its own, so a C++ exception thrown by
 * a MinGW-built host (DWARF unwinding, no structured exception) cannot cross
 * it: such a host's callback must not throw.
 */
typedef unsigned char (ZARVO_CALL *TagEnumCallback)(const char *name, VARIANT value, int64_t userData);

/* ---- Exports ---- */

/*
 * Enumerates the ID3 items of the file fileName (8-bit text in the ANSI code
 * page; a relative path counts from the current directory; null counts as
 * empty). First the seven ID3v1 trailer values, when the last 128 bytes of the
 * file are a trailer, then every frame of an ID3v2 tag at offset 0 as a
 * byte-array value holding its content bytes as stored (no decoding, flags not
 * passed on). userData is passed unchanged to every callback.
 *
 * Returns ZARVO_OK (also when the file holds nothing to report or the host
 * answered stop), ZARVO_NO_FILE (nothing was opened, no callback made), or
 * ZARVO_ERROR: the file could not be opened or is shorter than 128 bytes, a
 * frame reaches past the end of the file, memory ran out, the callback is null
 * when an item is to be delivered, or an error left the callback (see
 * TagEnumCallback). Callbacks made before an error stand. The file is closed before the call returns.
 */
ZARVO_API EnumResult ZARVO_CALL EnumID3Tags(const char *fileName, TagEnumCallback callback, int64_t userData);

/*
 * Enumerates the Exif entries of the JPEG file fileName as text values named
 * by their tag, directory after directory, then the thumbnail as the
 * byte-array value "SubImage". userData reaches every callback sign-extended
 * to 64 bits. Returns ZARVO_OK, ZARVO_NO_FILE, ZARVO_NOT_JPEG, ZARVO_NO_EXIF,
 * ZARVO_BAD_EXIF_HEADER or ZARVO_ERROR, with the same rules as EnumID3Tags.
 */
ZARVO_API EnumResult ZARVO_CALL EnumExifTags(const char *fileName, TagEnumCallback callback, int32_t userData);

/*
 * Writes the English message of a result code into buffer: at most size
 * bytes, the message and its terminating zero while they fit, else its first
 * size characters without a zero. Nothing is written when size <= 0 (buffer
 * may then be null). Code 0 and unknown codes give the empty message; 45
 * bytes hold every message.
 */
ZARVO_API void ZARVO_CALL ErrCodeToString(int32_t code, char *buffer, int32_t size);

/*
 * Byte-order utilities, rewriting the caller's memory in place. A call with
 * bad arguments (byteLen other than 2 or 4, a null pointer) changes nothing.
 *
 * SynSafeToNormal: spreads the plain integer of byteLen bytes at value into
 *   sync-safe form (seven bits a byte), e.g. 0x101 -> 0x201.
 * NormalToSynSafe: packs the sync-safe integer at value into a plain one,
 *   e.g. 0x201 -> 0x101; top bits of the bytes are ignored.
 *   (The names read the other way round; these are their behaviours.)
 *   The integer lies in little-endian order; only byteLen bytes are touched.
 * MotoIntelRev: reverses the order of the len bytes at buffer.
 * Utf16Rev: swaps the two bytes of every code unit of the zero-terminated
 *   UTF-16 string at text, up to the terminating zero unit.
 */
ZARVO_API void ZARVO_CALL SynSafeToNormal(void *value, uint8_t byteLen);
ZARVO_API void ZARVO_CALL NormalToSynSafe(void *value, uint8_t byteLen);
ZARVO_API void ZARVO_CALL MotoIntelRev(void *buffer, uint16_t len);
ZARVO_API void ZARVO_CALL Utf16Rev(uint16_t *text);


/* ====================================================================
 * ZarvoRead: the reading interface that follows the formats' own rules
 * ====================================================================
 *
 * The seven functions above read what they always have and keep doing so.
 * ZarvoRead reads the same files as their formats' published descriptions
 * (JPEG/JFIF, TIFF 6.0 and Exif 2.32, ISO BMFF and HEIF, PNG, WebP/RIFF,
 * the JPEG XL container, ID3v2.2, ID3v2.3 and ID3v2.4, MPEG audio) define
 * them and as exiftool and mutagen read them, and hands every item over as
 * a plain C record instead of a VARIANT:
 *
 *   - Exif: the first APP1 segment that starts with "Exif" and a zero byte,
 *     wherever it stands among the segments before the start of scan; a
 *     photo needs no end marker (trailers, padding and truncated image data
 *     do not matter). Every directory is walked: IFD0, the Exif directory,
 *     GPS, Interop, IFD1 and any further directory of the chain, each item
 *     named by its group ("IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1",
 *     "IFD2", ...) and its tag name as exiftool spells it. A tag outside the
 *     library's table is named "Exif_0x" and four lower-case hexadecimal
 *     digits ("Exif_0xa4ff"; "GPS_0x0020" in the GPS directory), as exiftool
 *     names what it does not know. The directory pointers (ExifOffset,
 *     GPSInfo, InteropOffset) are items too, each followed by the entries of
 *     its directory. The thumbnail is the byte item "ThumbnailImage" of IFD1
 *     (tag 0x0201, type UNDEFINED, count its length), after IFD1's entries;
 *     its bytes may stand anywhere in the file. A maker note is one byte item,
 *     "MakerNotes", not decoded. Every other offset must lead inside the Exif
 *     segment: an entry or directory outside it is skipped with a warning. For
 *     Exif, every value but an ASCII text counts as a byte value for
 *     max_value_bytes.
 *   - Exif in the other containers, each recognised by its first bytes, its
 *     TIFF structure walked as a JPEG's with the same groups and names:
 *     TIFF and the RAW formats built on it ("II*\0" or "MM\0*": DNG, CR2,
 *     NEF, ARW, PEF, SRW, IIQ; ORF's "IIRO", "IIRS", "MMOR"; RW2's "IIU\0"),
 *     the whole file being the structure; RAF ("FUJIFILMCCD-RAW "), its
 *     embedded JPEG's; HEIF, HEIC and AVIF ("ftyp" with a HEIF or AVIF
 *     brand), the "Exif" item that meta/iinf/iloc name and locate, and the
 *     thumbnail item (iref "thmb") as the byte item "ThumbnailImage" of the
 *     group "HEIF", its coded bytes as stored; CR3
 *     ("ftyp" brand "crx "), its CMT1, CMT2 and CMT4 boxes (groups IFD0,
 *     ExifIFD, GPS); PNG, the eXIf chunk or ImageMagick's hex "Raw profile
 *     type exif" text (decoded in memory: its items have offset -1); WebP
 *     ("RIFF" and "WEBP"), the EXIF chunk; JPEG XL in its container form,
 *     the Exif box. In these files the SubIFDs (0x014A) are walked too
 *     (groups "SubIFD", "SubIFD1", ...), and the images the directories
 *     point at are byte items of type UNDEFINED after the directory's
 *     entries, named as exiftool names them ("ThumbnailImage",
 *     "PreviewImage", "JpgFromRaw", "OtherImage"), as are their offset and
 *     length tags. docs/containers.md has the table of what each container
 *     gives and what it does not.
 *   - ID3, in file order: the frames of an ID3v2 tag at the start of the
 *     file (groups "ID3v2_2", "ID3v2_3", "ID3v2_4"), then the ID3v1 trailer
 *     (group "ID3v1", with the ID3v1.1 track number as "Track"). Frames are
 *     read each by its version's rules:
 *     ID3v2.4 frame sizes in sync-safe form (a tag written with plain sizes
 *     is recognised and read as such), the extended header of each version,
 *     unsynchronisation undone (the whole tag in ID3v2.2 and ID3v2.3, each
 *     frame in ID3v2.4), the data length indicator honoured, compressed
 *     frames inflated (at most ZARVO_MAX_INFLATED_BYTES each), encrypted
 *     frames delivered as stored with ZARVO_ITEM_ENCRYPTED set. A
 *     compressed frame whose stored bytes are within max_value_bytes but
 *     whose inflated ones would not be is delivered as stored, still
 *     compressed, without ZARVO_ITEM_INFLATED, as is one that does not
 *     inflate.
 *   - MPEG audio, after the tags (group "MPEG"): text items MPEGAudioVersion
 *     ("1", "2", "2.5"), AudioLayer ("1" to "3"), SampleRate (Hz),
 *     ChannelMode ("Stereo", "Joint Stereo", "Dual Channel", "Single
 *     Channel"), AudioBitrate (bit/s, the average of a Xing/Info or VBRI
 *     header where there is one) and Duration (seconds, less a LAME
 *     header's encoder delay and padding), the values mutagen gives. The
 *     first frame is looked for within 1 MiB after the ID3v2 tags and must
 *     be followed by further frame headers; with no frame count in a VBR
 *     header, Duration and AudioBitrate are estimated from the file size and
 *     carry ZARVO_ITEM_ESTIMATED. Their offset is the first frame's; they
 *     have no data. A file with no frame found gives none of them.
 *
 * All state lives in the call: any number of calls may run at once on
 * different threads. ZarvoRead starts no threads and takes no locks, and
 * nor do the seven functions above: ZarvoReadBatch is the one function of
 * the library that starts threads.
 *
 * Zarvo.dll exports ZarvoRead at ordinal 8 and ZarvoMessage at ordinal 9,
 * after the seven functions above, which keep ordinals 1 to 7 (Utf16Rev 1,
 * MotoIntelRev 2, NormalToSynSafe 3, SynSafeToNormal 4, ErrCodeToString 5,
 * EnumExifTags 6, EnumID3Tags 7); ZarvoReadBatch follows at ordinal 10 and
 * ZarvoVersion at ordinal 11. Zarvo.def and both import libraries name them
 * all. Like the seven, they use the __cdecl convention (ZARVO_CALL), and so
 * do their callbacks.
 */

/* Result codes of ZarvoRead: 0 or one of these negative numbers. */
enum {
    ZARVO_E_ARGUMENT = -1,   /* a null path or callback, options too small, or an unknown reader */
    ZARVO_E_NOT_FOUND = -2,  /* no such file or directory on the path */
    ZARVO_E_DIRECTORY = -3,  /* the path names a directory */
    ZARVO_E_ACCESS = -4,     /* the system denied access to the file */
    ZARVO_E_NOT_FILE = -5,   /* a device, pipe or socket: not a plain file */
    ZARVO_E_IO = -6,         /* the system failed to open or read the file */
    ZARVO_E_UNKNOWN_KIND = -7, /* not a kind of file the chosen reader knows */
    ZARVO_E_DAMAGED = -8,    /* the file's structure is damaged; the items before it stand */
    ZARVO_E_LIMIT = -9,      /* a limit of the library was reached; the items before it stand */
    ZARVO_E_NO_MEMORY = -10, /* memory could not be obtained */
    ZARVO_E_CALLBACK = -11   /* an error left the callback (see TagEnumCallback) */
};

/* Which reader ZarvoRead runs: by content, or forced (see ZarvoRead). */
enum {
    ZARVO_READER_AUTO = 0,  /* chosen by the file's first bytes (see ZarvoRead) */
    ZARVO_READER_EXIF = 1,  /* Exif of a JPEG file */
    ZARVO_READER_ID3 = 2,   /* ID3v1 and ID3v2 of an MP3 file, and its MPEG audio */
    ZARVO_READER_TIFF = 3,  /* TIFF and the RAW formats built on it (DNG, CR2,
                               NEF, ARW, PEF, SRW, IIQ, ORF, RW2) */
    ZARVO_READER_RAF = 4,   /* Fujifilm RAF: its embedded JPEG's Exif */
    ZARVO_READER_HEIF = 5,  /* HEIF, HEIC and AVIF: the Exif item */
    ZARVO_READER_CR3 = 6,   /* Canon CR3: its CMT boxes */
    ZARVO_READER_PNG = 7,   /* PNG: eXIf, or a raw Exif profile in tEXt/zTXt */
    ZARVO_READER_WEBP = 8,  /* WebP: the EXIF chunk */
    ZARVO_READER_JXL = 9    /* JPEG XL: the Exif box of the container form */
};

/* max_value_bytes that reads every value whatever its size. */
#define ZARVO_ALL_VALUE_BYTES UINT64_MAX
/* The most bytes one compressed ID3v2 frame may inflate to (64 MiB). */
#define ZARVO_MAX_INFLATED_BYTES (64u * 1024u * 1024u)

/*
 * The options of one call. Set size to sizeof(ZarvoOptions) (later versions
 * add members at the end, and the library reads only the size given), or
 * start from ZARVO_OPTIONS_INIT. A null options pointer means the defaults:
 * the reader chosen by content and every value read.
 */
typedef struct ZarvoOptions {
    uint32_t size;             /* sizeof(ZarvoOptions) */
    int32_t reader;            /* ZARVO_READER_AUTO or one of the readers */
    /* A byte value larger than this is delivered with its size and file
     * offset, data null and ZARVO_ITEM_NOT_READ set, and its bytes are never
     * read from the file, so that covers, maker notes and thumbnails cost
     * nothing unless they are wanted. Text values are always read. One
     * exception: an ID3v2.2 or ID3v2.3 tag with tag-level
     * unsynchronisation is read whole, since its frames can only be found
     * once the tag is decoded; the limit then only decides which values are
     * handed over. */
    uint64_t max_value_bytes;
} ZarvoOptions;

#define ZARVO_OPTIONS_INIT { (uint32_t)sizeof(ZarvoOptions), ZARVO_READER_AUTO, ZARVO_ALL_VALUE_BYTES }

/* Byte orders of ZarvoItem::byte_order. */
enum {
    ZARVO_ORDER_NONE = 0,    /* bytes, texts */
    ZARVO_ORDER_LITTLE = 1,  /* Exif data in Intel order ("II") */
    ZARVO_ORDER_BIG = 2      /* Exif data in Motorola order ("MM") */
};

/* Flags of ZarvoItem::flags. The low 16 bits of an ID3v2 frame's item are
 * its frame's two flag bytes as stored (first byte in bits 8-15); the bits
 * above are the library's own. */
#define ZARVO_ITEM_FRAME_FLAGS   0x0000FFFFu
#define ZARVO_ITEM_NOT_READ      0x00010000u /* data not read: over max_value_bytes */
#define ZARVO_ITEM_ENCRYPTED     0x00020000u /* ID3v2: delivered as stored, encrypted */
#define ZARVO_ITEM_INFLATED      0x00040000u /* ID3v2: data inflated from a compressed frame */
#define ZARVO_ITEM_UNSYNCHRONISED 0x00080000u /* ID3v2: unsynchronisation undone in data */
#define ZARVO_ITEM_ESTIMATED     0x00100000u /* MPEG: Duration and AudioBitrate estimated
                                                from the file size and the first frame's
                                                bitrate, the file having no VBR header
                                                with a frame count */

/*
 * One item, passed by pointer and valid only during the callback: copy what
 * is to be kept. Every text is zero-terminated UTF-8.
 */
typedef struct ZarvoItem {
    uint32_t size;           /* sizeof(ZarvoItem) of the library: members after it may come later */
    uint32_t flags;          /* ZARVO_ITEM_* */
    const char *group;       /* "IFD0", "ExifIFD", "GPS", "ID3v1", "ID3v2_4", ... */
    const char *name;        /* the tag's name, or the frame identifier ("TIT2", "TT2") */
    uint32_t tag;            /* Exif: the tag number. ID3v2: the identifier's
                                bytes, first byte highest ('TIT2' = 0x54495432,
                                'TT2' = 0x545432). ID3v1: 0 */
    uint16_t type;           /* Exif: the field type as stored, 1 (BYTE) to
                                12 (DOUBLE) or 13 (IFD, TIFF/EP's offset type);
                                an entry of any other type is skipped with a
                                warning. ID3: 0 */
    uint16_t byte_order;     /* ZARVO_ORDER_*: the order of data's numbers */
    uint32_t count;          /* Exif: the count as stored. ID3: 0 */
    uint32_t reserved;       /* 0 */
    const uint8_t *data;     /* the value's bytes: Exif, the payload as stored;
                                ID3v2, the frame's content with its encodings
                                undone (see flags); ID3v1, the field's bytes.
                                Null when ZARVO_ITEM_NOT_READ or size is 0 */
    uint64_t data_size;      /* bytes of the value (also when not read; an
                                ID3v2 frame not read is described as it is
                                stored, before any of its encodings is
                                undone) */
    int64_t offset;          /* where the value's bytes stand in the file; -1
                                when they exist only decoded (unsynchronised
                                or inflated data) */
    const char *text;        /* the value as text, or null where the item has
                                none (ID3v2 frames, the Exif thumbnail, values
                                not read). Exif: every entry has one; its
                                elements in decimal with ";" between them
                                (BYTE and UNDEFINED bytes as numbers too,
                                "48;50;51;50"), rationals "n/d", at most 15
                                significant digits for FLOAT and DOUBLE with
                                "." as the decimal separator, type 13 (IFD) as
                                LONG, an ASCII value up to its first zero; ""
                                for a count of 0. 8-bit texts are taken as
                                UTF-8 where they are valid UTF-8, as Latin-1
                                otherwise. ID3v1 texts: Latin-1, as mutagen
                                reads them */
    uint64_t text_size;      /* bytes of text before its terminating zero */
} ZarvoItem;

/*
 * Receives one item and the host's user pointer. Answer non-zero to go on,
 * zero to stop (ZarvoRead then returns 0). Errors leaving the callback are
 * contained as for TagEnumCallback, and give ZARVO_E_CALLBACK.
 */
typedef int (ZARVO_CALL *ZarvoItemCallback)(const ZarvoItem *item, void *user);

/*
 * What became of a call, filled in when ZarvoRead is given a non-null
 * status. Set size to sizeof(ZarvoStatus) before the call; the library
 * writes only the members that size covers.
 */
typedef struct ZarvoStatus {
    uint32_t size;          /* sizeof(ZarvoStatus) */
    int32_t code;           /* the result: 0 or ZARVO_E_* */
    int32_t system_error;   /* the system's error number (errno, or
                               GetLastError on Windows) behind an opening or
                               reading failure; 0 otherwise. A directory
                               gives EISDIR natively and ERROR_ACCESS_DENIED
                               on Windows, where the system refuses to open
                               one; a device, pipe or socket, told apart once
                               it is open, gives 0 */
    uint32_t warnings;      /* damaged parts skipped while the rest was read,
                               also when the call then failed */
    int64_t offset;         /* the file offset where the failure, or else
                               the first warning, arose; -1 for none */
    char message[256];      /* UTF-8: what failed, or else the first warning;
                               "" when all went well. Always zero-terminated
                               within the bytes size covers; a longer text is
                               cut between two characters */
} ZarvoStatus;

/*
 * Reads the metadata items of the file at path (UTF-8 on every platform;
 * on Windows it is opened through the wide functions, so any name of any
 * length works) and hands each one to callback with user.
 *
 * The file. A relative path counts from the current directory. On Windows
 * a path that is, or becomes once made absolute, MAX_PATH (260) characters
 * long or longer is made absolute (".", ".." and "/" resolved as the system
 * resolves them) and opened in its long-path form, behind the \\?\ prefix
 * (\\?\UNC\ for a share); a path already in that form is taken as it is,
 * and one that is not valid UTF-8 names no file (ZARVO_E_NOT_FOUND). The
 * file is opened for reading only, sharing reading, writing and deletion
 * with other handles (a handle that shares nothing gives ZARVO_E_ACCESS),
 * and closed before the call returns. Only a plain file is read: a
 * directory gives ZARVO_E_DIRECTORY, and a device, pipe or socket
 * ZARVO_E_NOT_FILE, without waiting for a writer of a pipe and without
 * reading from it. A read the system fails after the open gives ZARVO_E_IO.
 *
 * The reader is options->reader, or chosen by the file's content, never by
 * its name: a file that starts with FF D8 is read for Exif; one whose first
 * bytes are one of the other containers' above by that container's reader;
 * one that starts with "ID3", or with an MPEG audio frame header (eleven
 * set bits), or whose last 128 bytes start with "TAG", is read for ID3; any
 * other gives ZARVO_E_UNKNOWN_KIND, with a message naming the kind for the
 * kinds recognised and not read (FLAC, Ogg, MRW, PSD, X3F, MP4). A forced
 * Exif reader gives ZARVO_E_UNKNOWN_KIND for a file that does not start
 * with FF D8, and a forced container reader for a file whose first bytes
 * are not its container's; a forced ID3 reader reads any file, and one
 * without tags gives 0 and no items.
 *
 * A file with no metadata gives 0 and no items, as does a JPEG file without
 * Exif. A damaged directory, entry or frame whose neighbours can still be
 * found is skipped, counted in status->warnings, and the walk goes on; a
 * damage that leaves nothing further to find ends the call with
 * ZARVO_E_DAMAGED after the items before it. Returns 0 or a ZARVO_E_ code.
 *
 * options is read up to options->size bytes only: a size below the first
 * three members (size, reader, max_value_bytes) gives ZARVO_E_ARGUMENT, and
 * members beyond those this library knows are ignored. status, when given,
 * is written only as far as status->size covers, each member only when the
 * size covers it whole; the library never writes status->size.
 */
ZARVO_API int32_t ZARVO_CALL ZarvoRead(const char *path, const ZarvoOptions *options,
                                       ZarvoItemCallback callback, void *user, ZarvoStatus *status);

/* The English message of a ZarvoRead result code, a static UTF-8 text;
 * "" for 0 and for codes the library does not know. */
ZARVO_API const char *ZARVO_CALL ZarvoMessage(int32_t code);

/*
 * ZarvoReadBatch: many files read on threads of the library's own
 * ========================================================
 *
 * Reads file after file as ZarvoRead reads each, on worker threads, and
 * hands every file's items to the host on the caller's thread, one file at
 * a time and in the order of the input, as ZarvoRead would have: the same
 * items with the same members, bytes and texts, and the same result and
 * status for each file.
 *
 * The paths come from batch->paths (path_count of them) or, when that is
 * null, from batch->next_path, called on the caller's thread whenever the
 * batch has room for one more file; it answers a UTF-8 path, which the
 * library copies before it asks again, or null at the end. So a source of
 * any length works, an endless one too: the batch asks for at most
 * ZARVO_BATCH_FILES_AHEAD files a thread ahead of the one it is delivering.
 *
 * For each file, in order: file_start (when not null) with the file's index
 * and path and a null status; then each item to item_callback (when not
 * null); then file_end (when not null) with its result and status. Both
 * file callbacks also tell the reader that was run and the file's first
 * bytes, so that a host that chooses readers by content of its own needs
 * not open the file to look. Any of
 * them may answer zero to stop the batch: no callback follows, the threads
 * are joined and every file is closed before ZarvoReadBatch returns 0. An
 * error that leaves a callback or next_path is contained as in ZarvoRead
 * and ends the batch the same way, with ZARVO_E_CALLBACK.
 *
 * The batch starts threads (batch->threads; 0: one a processor but one,
 * since the caller's thread delivers; at most ZARVO_BATCH_MAX_THREADS), each with a descriptor table of its own where
 * the system has them apart from the process's (Linux), so that opening
 * and closing files does not contend with the process's other threads.
 * Those threads run nothing but the batch's reading and end before it
 * returns; no callback is ever called on them. What a worker has read
 * waits for its turn in memory: the items ZarvoRead would deliver, of at
 * most ZARVO_BATCH_FILES_AHEAD files a thread; max_value_bytes bounds what
 * an item holds.
 *
 * Returns 0 when every file was delivered or a callback answered stop;
 * ZARVO_E_ARGUMENT for a null batch, a size below the members up to user,
 * both or neither of paths and next_path, or options ZarvoRead refuses;
 * ZARVO_E_CALLBACK; ZARVO_E_NO_MEMORY when the batch's own state could not
 * be obtained (a file's own want of memory is that file's result).
 *
 * Zarvo.dll exports ZarvoReadBatch at ordinal 10.
 */

#define ZARVO_BATCH_MAX_THREADS 256
/* The most files a worker thread has in flight: the batch asks for a path
 * only while fewer than threads times this many are read and not yet
 * delivered. */
#define ZARVO_BATCH_FILES_AHEAD 16

/* Answers the next path, or null at the end; see ZarvoReadBatch. */
typedef const char *(ZARVO_CALL *ZarvoPathSource)(void *user);

/* The most of a file's first bytes a batch shows its host (ZarvoBatchFile::head). */
#define ZARVO_BATCH_HEAD_BYTES 32

/* One file of a batch, valid only during the callback. Members after
 * status are there when size covers them. */
typedef struct ZarvoBatchFile {
    uint32_t size;               /* sizeof(ZarvoBatchFile) of the library */
    int32_t code;                /* file_end: the file's ZarvoRead result; file_start: 0 */
    uint64_t index;              /* the file's place in the input, from 0 */
    const char *path;            /* the path as given */
    const ZarvoStatus *status;   /* file_end: the file's status, whole; file_start: null */
    int32_t reader;              /* the reader that was run (ZARVO_READER_*, the one
                                    chosen by content when options->reader is AUTO);
                                    ZARVO_READER_AUTO when none was: the file could
                                    not be opened, or is of no kind the library reads */
    uint32_t head_size;          /* bytes at head: the file's size up to
                                    ZARVO_BATCH_HEAD_BYTES; 0 when not opened or
                                    its first bytes could not be read */
    const uint8_t *head;         /* the file's first bytes, or null when head_size is 0 */
} ZarvoBatchFile;

/* Receives a file of the batch; answer non-zero to go on, zero to stop. */
typedef int (ZARVO_CALL *ZarvoFileCallback)(const ZarvoBatchFile *file, void *user);

/* What ZarvoReadBatch reads and whom it tells. Members not used are 0. */
typedef struct ZarvoBatch {
    uint32_t size;                   /* sizeof(ZarvoBatch) */
    uint32_t threads;                /* worker threads; 0: one a processor but one */
    const char *const *paths;        /* path_count UTF-8 paths, or null */
    uint64_t path_count;
    ZarvoPathSource next_path;       /* the source of paths when paths is null */
    const ZarvoOptions *options;     /* as for ZarvoRead; null: the defaults */
    ZarvoFileCallback file_start;    /* before a file's items, or null */
    ZarvoItemCallback item_callback; /* each item, or null */
    ZarvoFileCallback file_end;      /* after a file's items, or null */
    void *user;                      /* passed to every callback */
} ZarvoBatch;

ZARVO_API int32_t ZARVO_CALL ZarvoReadBatch(const ZarvoBatch *batch);

/* The version of the library that runs, "MAJOR.MINOR.PATCH" as ZARVO_VERSION
 * spells it for the header a program was built with; a static text. */
ZARVO_API const char *ZARVO_CALL ZarvoVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVO_H */
