{ Sums the bytes of the program-wide binary that GetBinary returns and
  computes its CRC-16/MODBUS, the check value of the boot loader's pages. }
function Crc16(const Data: TBytes): Word;
var
  I, Bit: Integer;
  Crc: Word;
begin
  Crc := $FFFF;
  for I := 0 to High(Data) do
  begin
    Crc := Crc xor Data[I];
    for Bit := 1 to 8 do
      if (Crc and 1) <> 0 then
        Crc := (Crc shr 1) xor $A001
      else
        Crc := Crc shr 1;
  end;
  Result := Crc;
end;

function ByteSum(const Data: TBytes): Cardinal;
var
  I: Integer;
begin
  Result := 0;
  for I := Low(Data) to High(Data) do
    Result := Result + Data[I];
end;

var
  Image: TBytes;

begin
  Image := GetBinary;
  if Length(Image) = 0 then
    Print('no binary loaded', [])
  else
    Print('%d bytes, sum %u, CRC-16 %.4x', [Length(Image), ByteSum(Image), Crc16(Image)]);
end.
