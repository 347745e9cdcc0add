{
  Checks of the Pascal unit's declarations against the built library: the
  VARIANT's size, both user values (64-bit, and 32-bit sign-extended), the
  stop answer, the messages and the byte-order utilities.

    CheckBinding SAMPLE.mp3 SAMPLE.jpg

  Prints one line per failed check; exit status 0 when all hold.
}
program CheckBinding;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  SysUtils, Zarvo;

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

var
  number: array[0..3] of Byte;
  text: array[0..2] of Word;
begin
  Check(SizeOf(TZarvoVariant) = 16, 'a VARIANT is 16 bytes');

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
