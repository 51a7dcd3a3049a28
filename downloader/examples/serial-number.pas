{ Builds the serial number text of a device from its batch counter: a
  product prefix, the year and the counter in hexadecimal, with a check
  letter. Declarations only: Flashgate's data file closes the script. }
type
  TProduct = (ptAlder, ptBirch, ptCedar);
  TSerial = record
    Product: TProduct;
    Year: Word;
    Counter: Cardinal;
  end;

const
  Prefixes: array[TProduct] of string = ('ALD', 'BIR', 'CED');
  CheckLetters = 'ABCDEFGHJKLMNPQRSTUVWXYZ';

function CheckLetter(const Text: string): Char;
var
  I, Sum: Integer;
begin
  Sum := 0;
  for I := 1 to Length(Text) do
    Sum := Sum + Ord(Text[I]) * I;
  Result := CheckLetters[Sum mod Length(CheckLetters) + 1];
end;

function SerialText(const S: TSerial): string;
begin
  Result := Prefixes[S.Product] + IntToStr(S.Year mod 100) + '-' + IntToHex(S.Counter, 6);
  Result := Result + CheckLetter(Result);
end;

procedure PrintSerials(First, Count: Cardinal);
var
  S: TSerial;
  I: Cardinal;
begin
  S.Product := ptAlder;
  S.Year := 2024;
  for I := First to First + Count - 1 do
  begin
    S.Counter := I;
    case S.Product of
      ptAlder, ptBirch: Print('serial %s', [SerialText(S)]);
    else
      Print('no serials for this product', []);
    end;
  end;
end;
