{
  Zarvo for Delphi and Free Pascal: the exports of Zarvo.dll (libzarvo.so
  on Linux), the callback type and the value forms, as Zarvo.h declares
  them.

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
    that hold the BSTR or the SAFEARRAY pointer. 16 bytes on 32 and 64 bits. }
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
  end;

  TTagEnumCallback = function(name: PAnsiChar; value: TZarvoVariant; userData: Int64): Byte; cdecl;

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

end.
