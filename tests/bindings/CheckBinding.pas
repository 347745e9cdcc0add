{
  Checks of the Pascal unit's declarations against the built library: the
  VARIANT's size, both user values (64-bit, and 32-bit sign-extended), the
  stop answer, the messages and the byte-order utilities.

    CheckBinding SAMPLE.mp3 SAMPLE.jpg

  Prints one line per failed check; exit status 0 when all hold.

    CheckBinding --layout
    CheckBinding --read FILE...

  Print what tests/bindings/reference.c prints with the same arguments, from
  the unit's declarations of ZarvoRead: the records' sizes and offsets and
  the constants, or every file read through ZarvoRead in four ways.
}
program CheckBinding;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  {$IFDEF UNIX} cwstring, {$ENDIF} { the system's conversions of 8-bit text to UTF-16 }
  SysUtils, Classes, Zarvo;

var
  Failures: Integer = 0;
  Calls: Integer = 0;
  WrongUserData: Integer = 0;
  ExpectedUserData: Int64;
  StopAfter: Integer;

procedure Check(condition: Boolean; const what: string);
begin
  if not condition then
  begin
    WriteLn('failed: ', what);
    Inc(Failures);
  end;
end;

function CountItem(name: PAnsiChar; value: TZarvoVariant; userData: Int64): Byte; cdecl;
begin
  Inc(Calls);
  if userData <> ExpectedUserData then
    Inc(WrongUserData);
  if (Calls = StopAfter) then
    Result := 0
  else
    Result := 1;
end;

function Enumerate(exif: Boolean; const fileName: AnsiString; userData: Int64; stop: Integer): TEnumResult;
begin
  Calls := 0;
  WrongUserData := 0;
  StopAfter := stop;
  ExpectedUserData := userData;
  if exif then
    Result := EnumExifTags(PAnsiChar(fileName), CountItem, Int32(userData))
  else
    Result := EnumID3Tags(PAnsiChar(fileName), CountItem, userData);
end;

{ ---- What reference.c prints, through the unit ---- }

type
  TNamedValue = record
    name: AnsiString;
    value: Int64;
  end;

const
  Constants: array[0..21] of TNamedValue = (
    (name: 'ZARVO_E_ARGUMENT'; value: ZARVO_E_ARGUMENT),
    (name: 'ZARVO_E_NOT_FOUND'; value: ZARVO_E_NOT_FOUND),
    (name: 'ZARVO_E_DIRECTORY'; value: ZARVO_E_DIRECTORY),
    (name: 'ZARVO_E_ACCESS'; value: ZARVO_E_ACCESS),
    (name: 'ZARVO_E_NOT_FILE'; value: ZARVO_E_NOT_FILE),
    (name: 'ZARVO_E_IO'; value: ZARVO_E_IO),
    (name: 'ZARVO_E_UNKNOWN_KIND'; value: ZARVO_E_UNKNOWN_KIND),
    (name: 'ZARVO_E_DAMAGED'; value: ZARVO_E_DAMAGED),
    (name: 'ZARVO_E_LIMIT'; value: ZARVO_E_LIMIT),
    (name: 'ZARVO_E_NO_MEMORY'; value: ZARVO_E_NO_MEMORY),
    (name: 'ZARVO_E_CALLBACK'; value: ZARVO_E_CALLBACK),
    (name: 'ZARVO_READER_AUTO'; value: ZARVO_READER_AUTO),
    (name: 'ZARVO_READER_EXIF'; value: ZARVO_READER_EXIF),
    (name: 'ZARVO_READER_ID3'; value: ZARVO_READER_ID3),
    (name: 'ZARVO_ORDER_NONE'; value: ZARVO_ORDER_NONE),
    (name: 'ZARVO_ORDER_LITTLE'; value: ZARVO_ORDER_LITTLE),
    (name: 'ZARVO_ORDER_BIG'; value: ZARVO_ORDER_BIG),
    (name: 'ZARVO_ITEM_FRAME_FLAGS'; value: ZARVO_ITEM_FRAME_FLAGS),
    (name: 'ZARVO_ITEM_NOT_READ'; value: ZARVO_ITEM_NOT_READ),
    (name: 'ZARVO_ITEM_ENCRYPTED'; value: ZARVO_ITEM_ENCRYPTED),
    (name: 'ZARVO_ITEM_INFLATED'; value: ZARVO_ITEM_INFLATED),
    (name: 'ZARVO_ITEM_UNSYNCHRONISED'; value: ZARVO_ITEM_UNSYNCHRONISED));

  ShownBytes = 16;
  LimitedBytes = 64;
  StopAt = 2;
  FirstMessage = -12;
  LastMessage = 1;
  ReadModes: array[0..3] of AnsiString = ('defaults', 'limited', 'exif', 'stop');

var
  Output: TStream;
  ItemsSeen: Integer;
  ItemsStopAt: Integer;

{ Bytes as they are, whatever the code pages. }
procedure PutBytes(text: PAnsiChar; count: SizeInt);
begin
  if count > 0 then
    Output.WriteBuffer(text^, count);
end;

procedure Put(const text: AnsiString);
begin
  PutBytes(PAnsiChar(text), Length(text));
end;

procedure PutZ(text: PAnsiChar);
begin
  PutBytes(text, StrLen(text));
end;

procedure PutOffset(const member: AnsiString; base, field: Pointer);
begin
  Put('offsetof ' + member + ' ' + IntToStr(PtrUInt(field) - PtrUInt(base)) + #10);
end;

procedure PrintLayout;
var
  options: TZarvoOptions;
  item: TZarvoItem;
  status: TZarvoStatus;
  i: Integer;
begin
  Put('sizeof ZarvoOptions ' + IntToStr(SizeOf(TZarvoOptions)) + #10);
  PutOffset('ZarvoOptions.size', @options, @options.size);
  PutOffset('ZarvoOptions.reader', @options, @options.reader);
  PutOffset('ZarvoOptions.max_value_bytes', @options, @options.max_value_bytes);

  Put('sizeof ZarvoItem ' + IntToStr(SizeOf(TZarvoItem)) + #10);
  PutOffset('ZarvoItem.size', @item, @item.size);
  PutOffset('ZarvoItem.flags', @item, @item.flags);
  PutOffset('ZarvoItem.group', @item, @item.group);
  PutOffset('ZarvoItem.name', @item, @item.name);
  PutOffset('ZarvoItem.tag', @item, @item.tag);
  PutOffset('ZarvoItem.type', @item, @item.&type);
  PutOffset('ZarvoItem.byte_order', @item, @item.byte_order);
  PutOffset('ZarvoItem.count', @item, @item.count);
  PutOffset('ZarvoItem.reserved', @item, @item.reserved);
  PutOffset('ZarvoItem.data', @item, @item.data);
  PutOffset('ZarvoItem.data_size', @item, @item.data_size);
  PutOffset('ZarvoItem.offset', @item, @item.offset);
  PutOffset('ZarvoItem.text', @item, @item.text);
  PutOffset('ZarvoItem.text_size', @item, @item.text_size);

  Put('sizeof ZarvoStatus ' + IntToStr(SizeOf(TZarvoStatus)) + #10);
  PutOffset('ZarvoStatus.size', @status, @status.size);
  PutOffset('ZarvoStatus.code', @status, @status.code);
  PutOffset('ZarvoStatus.system_error', @status, @status.system_error);
  PutOffset('ZarvoStatus.warnings', @status, @status.warnings);
  PutOffset('ZarvoStatus.offset', @status, @status.offset);
  PutOffset('ZarvoStatus.message', @status, @status.message);

  for i := Low(Constants) to High(Constants) do
    Put('const ' + Constants[i].name + ' ' + IntToStr(Constants[i].value) + #10);
  Put('const ZARVO_ALL_VALUE_BYTES ' + UIntToStr(UInt64(ZARVO_ALL_VALUE_BYTES)) + #10);
  Put('const ZARVO_MAX_INFLATED_BYTES ' + IntToStr(ZARVO_MAX_INFLATED_BYTES) + #10);
end;

function PrintReadItem(item: PZarvoItem; user: Pointer): Int32; cdecl;
var
  i: UInt64;
begin
  Put('item ');
  PutZ(item^.group);
  Put(':');
  PutZ(item^.name);
  Put(' tag=' + UIntToStr(item^.tag) + ' type=' + UIntToStr(item^.&type) + ' order=' + UIntToStr(item^.byte_order) +
      ' count=' + UIntToStr(item^.count) + ' flags=' + UIntToStr(item^.flags) + ' size=' + UIntToStr(item^.data_size) +
      ' offset=' + IntToStr(item^.offset) + ' data=');
  if item^.data = nil then
    Put('-')
  else
  begin
    i := 0;
    while (i < item^.data_size) and (i < ShownBytes) do
    begin
      Put(AnsiString(IntToHex(item^.data[i], 2)));
      Inc(i);
    end;
  end;
  if item^.text = nil then
    Put(' text=-' + #10)
  else
  begin
    Put(' text[' + UIntToStr(item^.text_size) + ']=');
    PutZ(item^.text);
    Put(#10);
  end;
  Inc(ItemsSeen);
  if ItemsSeen = ItemsStopAt then
    Result := 0
  else
    Result := 1;
end;

procedure ReadFile(const path: UTF8String; mode: Integer);
var
  options: TZarvoOptions;
  status: TZarvoStatus;
  chosen: PZarvoOptions;
  result: Int32;
begin
  options := ZarvoDefaultOptions;
  status := ZarvoNewStatus;
  if mode = 1 then
    options.max_value_bytes := LimitedBytes;
  if mode = 2 then
    options.reader := ZARVO_READER_EXIF;
  chosen := @options;
  if mode = 0 then
    chosen := nil;
  ItemsSeen := 0;
  ItemsStopAt := -1;
  if mode = 3 then
    ItemsStopAt := StopAt;

  Put('read ' + ReadModes[mode] + #10);
  result := ZarvoRead(PAnsiChar(path), chosen, PrintReadItem, nil, @status);
  Put('result ' + IntToStr(result) + ' code=' + IntToStr(status.code) + ' system_error=' +
      IntToStr(status.system_error) + ' warnings=' + UIntToStr(status.warnings) + ' offset=' +
      IntToStr(status.offset) + ' message=');
  PutZ(@status.message[0]);
  Put(#10 + 'message ');
  PutZ(ZarvoReadMessage(result));
  Put(#10);
end;

{ Runs --layout or --read; False for neither. }
function PrintWhatTheReferencePrints: Boolean;
var
  i, mode: Integer;
begin
  Result := (ParamStr(1) = '--layout') or (ParamStr(1) = '--read');
  if not Result then
    Exit;
  Output := THandleStream.Create(StdOutputHandle);
  try
    if ParamStr(1) = '--layout' then
      PrintLayout
    else
    begin
      for i := FirstMessage to LastMessage do
      begin
        Put('message of ' + IntToStr(i) + ': ');
        PutZ(ZarvoReadMessage(i));
        Put(#10);
      end;
      for i := 2 to ParamCount do
        for mode := Low(ReadModes) to High(ReadModes) do
          ReadFile(UTF8Encode(UnicodeString(ParamStr(i))), mode);
    end;
  finally
    Output.Free;
  end;
end;

var
  number: array[0..3] of Byte;
  text: array[0..2] of Word;
begin
  if PrintWhatTheReferencePrints then
    Exit;

{$IFDEF WIN64}
  Check(SizeOf(TZarvoVariant) = 24, 'a VARIANT is 24 bytes in a 64-bit Windows process');
{$ELSE}
  Check(SizeOf(TZarvoVariant) = 16, 'a VARIANT is 16 bytes');
{$ENDIF}

  Check(Enumerate(False, AnsiString(ParamStr(1)), $0123456789ABCDEF, 0) = ZARVO_OK, 'EnumID3Tags gives 0');
  Check(Calls = 14, 'EnumID3Tags delivers the sample''s 14 items');
  Check(WrongUserData = 0, 'the 64-bit user value reaches every callback');
  Check(Enumerate(True, AnsiString(ParamStr(2)), -2, 0) = ZARVO_OK, 'EnumExifTags gives 0');
  Check(Calls = 24, 'EnumExifTags delivers the sample''s 24 items');
  Check(WrongUserData = 0, 'the 32-bit user value arrives sign-extended');
  Check(Enumerate(False, AnsiString(ParamStr(1)), 7, 3) = ZARVO_OK, 'a stop answer gives 0');
  Check(Calls = 3, 'no callback after the stop answer');
  Check(Enumerate(False, 'no-such-file.mp3', 7, 0) = ZARVO_NO_FILE, 'a missing file gives 1');

  Check(ZarvoMessage(ZARVO_NO_FILE) = 'Could not find the file.', 'the message of result 1');
  Check(ZarvoMessage(ZARVO_ERROR) = 'Unknow error.', 'the message of result -1');

  number[0] := $01; number[1] := $01; number[2] := 0; number[3] := 0;
  SynSafeToNormal(@number[0], 2);
  Check((number[0] = $01) and (number[1] = $02), 'SynSafeToNormal spreads 0x101 into 0x201');
  NormalToSynSafe(@number[0], 2);
  Check((number[0] = $01) and (number[1] = $01), 'NormalToSynSafe packs 0x201 into 0x101');
  number[0] := 1; number[1] := 2; number[2] := 3; number[3] := 4;
  MotoIntelRev(@number[0], 4);
  Check((number[0] = 4) and (number[3] = 1), 'MotoIntelRev reverses the bytes');
  text[0] := $4100; text[1] := $4200; text[2] := 0;
  Utf16Rev(@text[0]);
  Check((text[0] = $0041) and (text[1] = $0042), 'Utf16Rev swaps every unit');

  if Failures = 0 then
    WriteLn('all checks passed')
  else
    Halt(1);
end.
