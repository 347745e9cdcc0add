{
  Zarvo for Delphi and Free Pascal: the exports of Zarvo.dll (libzarvo.so
  on Linux), the callback types, the value forms and ZarvoRead's records,
  as Zarvo.h declares them.

  Every export and the callback use the cdecl convention. The callback gets
  the item's name, its value as a VARIANT passed by value (16 bytes), and the
  user value, which is 64-bit for EnumID3Tags and 32-bit (sign-extended) for
  EnumExifTags. It answers a byte: non-zero to go on, zero to stop.

  A value belongs to the library and is valid only during the callback:
  read it with ZarvoValueText or ZarvoValueBytes (which copy it), or keep it
  with VariantCopy into a TZarvoVariant of your own (later VariantClear).
  Do not give TZarvoVariant to Delphi's Variant type: a Variant parameter
  would free the library's value.

  Catch every exception inside the callback. In Delphi on Windows a raise
  is a structured exception, and one that leaves the callback ends the
  enumeration with ZARVO_ERROR after the callback's finally blocks ran; with
  Free Pascal on Linux an exception must not leave the callback at all.

  ZarvoRead takes the path as UTF-8 on every platform
  (PAnsiChar(UTF8Encode(path))) and hands each item to a TZarvoItemCallback
  as a PZarvoItem, valid during the callback only: copy its texts and bytes
  there (ZarvoItemText, ZarvoItemBytes). The callback answers non-zero to go
  on, zero to stop. Its result codes' messages come from ZarvoReadMessage,
  the library's ZarvoMessage under another name, since ZarvoMessage is this
  unit's message of the seven exports' result codes. The records have
  Zarvo.h's layout with Free Pascal's {$PACKRECORDS C} and with Delphi's
  default alignment ({$A8}): the 64-bit members are 8-aligned on 32-bit
  Windows too.
}
unit Zarvo;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$PACKRECORDS C}
{$ENDIF}

interface

uses SysUtils;

const
{$IFDEF MSWINDOWS}
  ZarvoLibrary = 'Zarvo.dll';
  OleAutLibrary = 'oleaut32.dll';
{$ELSE}
  ZarvoLibrary = 'zarvo';
  { The native build exports the OLE Automation subset itself. }
  OleAutLibrary = 'zarvo';
{$ENDIF}

  ZARVO_OK = 0;
  ZARVO_NO_FILE = 1;
  ZARVO_NOT_JPEG = 2;
  ZARVO_NO_EXIF = 3;
  ZARVO_BAD_EXIF_HEADER = 4;
  ZARVO_ERROR = -1;

  VT_BSTR = 8;
  VT_UI1 = 17;
  VT_ARRAY = $2000;

  { ZarvoRead's result codes: 0 or one of these. }
  ZARVO_E_ARGUMENT = -1;
  ZARVO_E_NOT_FOUND = -2;
  ZARVO_E_DIRECTORY = -3;
  ZARVO_E_ACCESS = -4;
  ZARVO_E_NOT_FILE = -5;
  ZARVO_E_IO = -6;
  ZARVO_E_UNKNOWN_KIND = -7;
  ZARVO_E_DAMAGED = -8;
  ZARVO_E_LIMIT = -9;
  ZARVO_E_NO_MEMORY = -10;
  ZARVO_E_CALLBACK = -11;

  { TZarvoOptions.reader }
  ZARVO_READER_AUTO = 0;
  ZARVO_READER_EXIF = 1;
  ZARVO_READER_ID3 = 2;

  { TZarvoItem.byte_order }
  ZARVO_ORDER_NONE = 0;
  ZARVO_ORDER_LITTLE = 1;
  ZARVO_ORDER_BIG = 2;

  { TZarvoItem.flags: the low 16 bits are an ID3v2 frame's flag bytes. }
  ZARVO_ITEM_FRAME_FLAGS = $0000FFFF;
  ZARVO_ITEM_NOT_READ = $00010000;
  ZARVO_ITEM_ENCRYPTED = $00020000;
  ZARVO_ITEM_INFLATED = $00040000;
  ZARVO_ITEM_UNSYNCHRONISED = $00080000;

  { max_value_bytes that reads every value; the most bytes one compressed
    ID3v2 frame inflates to. }
  ZARVO_ALL_VALUE_BYTES = High(UInt64);
  ZARVO_MAX_INFLATED_BYTES = 64 * 1024 * 1024;

type
  TEnumResult = Int32;

  PZarvoSafeArrayBound = ^TZarvoSafeArrayBound;
  TZarvoSafeArrayBound = record
    cElements: UInt32;
    lLbound: Int32;
  end;

  PZarvoSafeArray = ^TZarvoSafeArray;
  TZarvoSafeArray = record
    cDims: Word;
    fFeatures: Word;
    cbElements: UInt32;
    cLocks: UInt32;
    pvData: Pointer;
    rgsabound: array[0..0] of TZarvoSafeArrayBound;
  end;

  { OLE Automation's VARIANT: the type, three reserved words, then 8 bytes
    that hold the BSTR or the SAFEARRAY pointer: 16 bytes, but 24 in a
    64-bit Windows process, where the union also holds a record's two
    pointers (Zarvo.h's VARIANT elsewhere is 16 bytes on every width). }
  PZarvoVariant = ^TZarvoVariant;
  TZarvoVariant = record
    vt: Word;
    wReserved1: Word;
    wReserved2: Word;
    wReserved3: Word;
    case Integer of
      0: (llVal: Int64);
      1: (bstrVal: PWideChar);
      2: (parray: PZarvoSafeArray);
{$IFDEF WIN64}
      3: (pvRecord: Pointer; pRecInfo: Pointer);
{$ENDIF}
  end;

  TTagEnumCallback = function(name: PAnsiChar; value: TZarvoVariant; userData: Int64): Byte; cdecl;

  { The options of one ZarvoRead call; start from ZarvoDefaultOptions. }
  PZarvoOptions = ^TZarvoOptions;
  TZarvoOptions = record
    size: UInt32;              { SizeOf(TZarvoOptions) }
    reader: Int32;             { ZARVO_READER_* }
    max_value_bytes: UInt64;   { larger byte values are not read }
  end;

  { One item, valid only during the callback. Texts are UTF-8. }
  PZarvoItem = ^TZarvoItem;
  TZarvoItem = record
    size: UInt32;              { the library's SizeOf(TZarvoItem) }
    flags: UInt32;             { ZARVO_ITEM_* }
    group: PAnsiChar;
    name: PAnsiChar;
    tag: UInt32;               { Exif tag number, ID3v2 frame identifier }
    &type: Word;               { Exif field type }
    byte_order: Word;          { ZARVO_ORDER_* }
    count: UInt32;             { Exif count }
    reserved: UInt32;
    data: PByte;               { nil when not read or empty }
    data_size: UInt64;
    offset: Int64;             { in the file; -1 for decoded data }
    text: PAnsiChar;           { nil where the item has no text }
    text_size: UInt64;
  end;

  { What became of a ZarvoRead call; start from ZarvoNewStatus. }
  PZarvoStatus = ^TZarvoStatus;
  TZarvoStatus = record
    size: UInt32;              { SizeOf(TZarvoStatus) }
    code: Int32;               { 0 or ZARVO_E_* }
    system_error: Int32;       { errno, or GetLastError on Windows }
    warnings: UInt32;          { damaged parts skipped }
    offset: Int64;             { -1 for none }
    message: array[0..255] of AnsiChar;  { UTF-8, zero-terminated }
  end;

  TZarvoItemCallback = function(item: PZarvoItem; user: Pointer): Int32; cdecl;

function EnumID3Tags(fileName: PAnsiChar; callback: TTagEnumCallback; userData: Int64): TEnumResult;
  cdecl; external ZarvoLibrary name 'EnumID3Tags';
function EnumExifTags(fileName: PAnsiChar; callback: TTagEnumCallback; userData: Int32): TEnumResult;
  cdecl; external ZarvoLibrary name 'EnumExifTags';
procedure ErrCodeToString(code: Int32; buffer: PAnsiChar; size: Int32);
  cdecl; external ZarvoLibrary name 'ErrCodeToString';
procedure SynSafeToNormal(value: Pointer; byteLen: Byte);
  cdecl; external ZarvoLibrary name 'SynSafeToNormal';
procedure NormalToSynSafe(value: Pointer; byteLen: Byte);
  cdecl; external ZarvoLibrary name 'NormalToSynSafe';
procedure MotoIntelRev(buffer: Pointer; len: Word);
  cdecl; external ZarvoLibrary name 'MotoIntelRev';
procedure Utf16Rev(text: PWord);
  cdecl; external ZarvoLibrary name 'Utf16Rev';
{ options and status may be nil. }
function ZarvoRead(path: PAnsiChar; options: PZarvoOptions; callback: TZarvoItemCallback; user: Pointer;
  status: PZarvoStatus): Int32;
  cdecl; external ZarvoLibrary name 'ZarvoRead';
{ The library's ZarvoMessage: the message of a ZarvoRead result code. }
function ZarvoReadMessage(code: Int32): PAnsiChar;
  cdecl; external ZarvoLibrary name 'ZarvoMessage';

{ The OLE Automation functions a host reads and keeps values with (stdcall
  on 32-bit Windows; the one convention of the platform elsewhere). }
function SysStringLen(bstr: PWideChar): UInt32;
  stdcall; external OleAutLibrary name 'SysStringLen';
function SafeArrayGetLBound(psa: PZarvoSafeArray; nDim: UInt32; out lLbound: Int32): Int32;
  stdcall; external OleAutLibrary name 'SafeArrayGetLBound';
function SafeArrayGetUBound(psa: PZarvoSafeArray; nDim: UInt32; out lUbound: Int32): Int32;
  stdcall; external OleAutLibrary name 'SafeArrayGetUBound';
function SafeArrayAccessData(psa: PZarvoSafeArray; out data: Pointer): Int32;
  stdcall; external OleAutLibrary name 'SafeArrayAccessData';
function SafeArrayUnaccessData(psa: PZarvoSafeArray): Int32;
  stdcall; external OleAutLibrary name 'SafeArrayUnaccessData';
procedure VariantInit(var value: TZarvoVariant);
  stdcall; external OleAutLibrary name 'VariantInit';
function VariantClear(var value: TZarvoVariant): Int32;
  stdcall; external OleAutLibrary name 'VariantClear';
function VariantCopy(var dest: TZarvoVariant; const source: TZarvoVariant): Int32;
  stdcall; external OleAutLibrary name 'VariantCopy';

{ True for a text value (VT_BSTR), and for a byte-array value. }
function ZarvoIsText(const value: TZarvoVariant): Boolean;
function ZarvoIsBytes(const value: TZarvoVariant): Boolean;
{ A copy of a text value's UTF-16 text ('' for the empty text's null BSTR). }
function ZarvoValueText(const value: TZarvoVariant): UnicodeString;
{ A copy of a byte-array value's bytes; raises on anything else. }
function ZarvoValueBytes(const value: TZarvoVariant): TBytes;
{ The English message of a result code. }
function ZarvoMessage(code: TEnumResult): AnsiString;

{ Options with their size set, the reader chosen by content, every value read. }
function ZarvoDefaultOptions: TZarvoOptions;
{ A status with its size set, for ZarvoRead to fill in. }
function ZarvoNewStatus: TZarvoStatus;
{ Copies of an item's text ('' where it has none) and bytes (nil when not read). }
function ZarvoItemText(const item: TZarvoItem): UTF8String;
function ZarvoItemBytes(const item: TZarvoItem): TBytes;

implementation

function ZarvoIsText(const value: TZarvoVariant): Boolean;
begin
  Result := value.vt = VT_BSTR;
end;

function ZarvoIsBytes(const value: TZarvoVariant): Boolean;
begin
  Result := (value.vt = VT_ARRAY or VT_UI1) and (value.parray <> nil);
end;

function ZarvoValueText(const value: TZarvoVariant): UnicodeString;
var
  units: UInt32;
begin
  Result := '';
  if not ZarvoIsText(value) then
    raise EConvertError.Create('Zarvo: not a text value');
  units := SysStringLen(value.bstrVal);
  if units > 0 then
  begin
    SetLength(Result, units);
    Move(value.bstrVal^, Result[1], units * SizeOf(WideChar));
  end;
end;

function ZarvoValueBytes(const value: TZarvoVariant): TBytes;
var
  lower, upper: Int32;
  data: Pointer;
  count: Int64;
begin
  Result := nil;
  if not ZarvoIsBytes(value) then
    raise EConvertError.Create('Zarvo: not a byte-array value');
  if (SafeArrayGetLBound(value.parray, 1, lower) < 0) or (SafeArrayGetUBound(value.parray, 1, upper) < 0) then
    raise EConvertError.Create('Zarvo: the array''s bounds cannot be read');
  count := Int64(upper) - lower + 1;
  if count <= 0 then
    Exit;
  SetLength(Result, count);
  { A balanced lock of our own, as the library allows during the callback. }
  if SafeArrayAccessData(value.parray, data) < 0 then
    raise EConvertError.Create('Zarvo: the array cannot be read');
  try
    Move(data^, Result[0], count);
  finally
    SafeArrayUnaccessData(value.parray);
  end;
end;

function ZarvoMessage(code: TEnumResult): AnsiString;
var
  buffer: array[0..63] of AnsiChar;
begin
  FillChar(buffer, SizeOf(buffer), 0);
  ErrCodeToString(code, @buffer[0], SizeOf(buffer) - 1);
  Result := AnsiString(PAnsiChar(@buffer[0]));
end;

function ZarvoDefaultOptions: TZarvoOptions;
begin
  Result.size := SizeOf(TZarvoOptions);
  Result.reader := ZARVO_READER_AUTO;
  Result.max_value_bytes := ZARVO_ALL_VALUE_BYTES;
end;

function ZarvoNewStatus: TZarvoStatus;
begin
  FillChar(Result, SizeOf(Result), 0);
  Result.size := SizeOf(TZarvoStatus);
end;

function ZarvoItemText(const item: TZarvoItem): UTF8String;
begin
  Result := '';
  if (item.text <> nil) and (item.text_size > 0) then
  begin
    SetLength(Result, item.text_size);
    Move(item.text^, Result[1], item.text_size);
  end;
end;

function ZarvoItemBytes(const item: TZarvoItem): TBytes;
begin
  Result := nil;
  if (item.data <> nil) and (item.data_size > 0) then
  begin
    SetLength(Result, item.data_size);
    Move(item.data^, Result[0], item.data_size);
  end;
end;

end.
