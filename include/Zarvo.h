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
 * enumerator, one at a time. The library starts no threads, takes no locks
 * and keeps no state between calls, so any number of enumerations may run at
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
 * well: a byte of an 8-bit text that is not UTF-8 (a Latin-1 "é" in an ID3v1
 * field) arrives as U+FFFD.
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

#ifdef __cplusplus
}
#endif

#endif /* ZARVO_H */
