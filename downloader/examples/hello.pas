{ Prints a greeting into Flashgate's log.
  Print takes a format and its arguments, as Format does. }
const
  Greeting = 'Hello from the script';

var
  Count: Integer;

begin
  Count := 3;
  Print('%s, %d times', [Greeting, Count]);
  Print(Format('%-10s|%5.2f|%x', ['left', 3.14159, 255]), []);
end.
