{
  A Pascal host of Zarvo: enumerates the file named on the command line and
  prints every item, as examples/host.c does.

    ListTags FILE

  A file that starts with FF D8 is read for Exif entries, any other for ID3
  tags. One line per item: the name, then the text in UTF-8, or
  "<N bytes>" and the first bytes in hex. Exit status 0 when the
  enumeration ran to its end, 1 on a failure, 2 on a usage error.

  Free Pascal:  fpc -Fu../bindings ListTags.pas
}
program ListTags;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}

uses
  SysUtils, Classes, Zarvo;

const
  ShownBytes = 16;

var
  Output: TStream;

{ Writes the line in UTF-8, whatever the ANSI code page. }
procedure WriteLine(const line: UnicodeString);
var
  bytes: UTF8String;
begin
  bytes := UTF8Encode(line + #10);
  Output.WriteBuffer(PAnsiChar(bytes)^, Length(bytes));
end;

{ The item's name: 8-bit text in the ANSI code page. }
function NameOf(name: PAnsiChar): UnicodeString;
begin
  Result := UnicodeString(AnsiString(name));
end;

function BytesLine(const bytes: TBytes): AnsiString;
var
  i: Integer;
begin
  Result := Format('<%d bytes>', [Length(bytes)]);
  for i := 0 to Length(bytes) - 1 do
  begin
    if i = ShownBytes then
    begin
      Result := Result + ' ...';
      Break;
    end;
    Result := Result + ' ' + IntToHex(bytes[i], 2);
  end;
end;

function PrintItem(name: PAnsiChar; value: TZarvoVariant; userData: Int64): Byte; cdecl;
begin
  if ZarvoIsText(value) then
    WriteLine(NameOf(name) + ': ' + ZarvoValueText(value))
  else if ZarvoIsBytes(value) then
    WriteLine(NameOf(name) + ': ' + UnicodeString(BytesLine(ZarvoValueBytes(value))))
  else
    WriteLine(NameOf(name) + ': <value of type ' + UnicodeString(IntToStr(value.vt)) + '>');
  Result := 1; { go on }
end;

function StartsLikeJpeg(const fileName: string): Boolean;
var
  f: TFileStream;
  start: array[0..1] of Byte;
begin
  Result := False;
  try
    f := TFileStream.Create(fileName, fmOpenRead or fmShareDenyNone);
  except
    Exit;
  end;
  try
    Result := (f.Read(start, 2) = 2) and (start[0] = $FF) and (start[1] = $D8);
  finally
    f.Free;
  end;
end;

var
  fileName: AnsiString;
  result: TEnumResult;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(ErrOutput, 'usage: ListTags FILE');
    Halt(2);
  end;
  fileName := AnsiString(ParamStr(1));
  Output := THandleStream.Create(StdOutputHandle);
  try
    if StartsLikeJpeg(ParamStr(1)) then
      result := EnumExifTags(PAnsiChar(fileName), PrintItem, 0)
    else
      result := EnumID3Tags(PAnsiChar(fileName), PrintItem, 0);
  finally
    Output.Free;
  end;
  if result <> ZARVO_OK then
  begin
    WriteLn(ErrOutput, ParamStr(1), ': ', ZarvoMessage(result), ' (result ', result, ')');
    Halt(1);
  end;
end.
