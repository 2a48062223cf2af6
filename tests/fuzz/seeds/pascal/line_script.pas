{$LANGUAGE PASCAL}
program LineScript;
const Factor = 2.5;
var
  line: string;
  i, n: Integer;
  words: array of string;
  table: array[1..4] of Double;

function Renumber(const w: string; var count: Integer): string;
begin
  Inc(count);
  if (Length(w) > 1) and (w[1] = 'N') then
    Result := 'N' + IntToStr(StrToIntDef(Copy(w, 2, 10), 0) + 1)
  else
    Result := w;
end;

begin
  line := GetIOLine;
  words := Split(line, ' ');
  n := 0;
  for i := 0 to High(words) do
    words[i] := Renumber(words[i], n);
  for i := 1 to 4 do table[i] := i * Factor;
  case n of
    0: line := '';
    1..3: line := Join(words, ' ');
  else
    begin
      repeat
        Dec(n);
      until n <= 3;
      line := UpperCase(Join(words, ' ')) + ' ' + FloatToStr(table[n]);
    end;
  end;
  if not (line = '') and (Pos('X', line) > 0) then line := Scale_S('X', Factor, line);
  while Length(line) > 60 do Delete(line, Length(line), 1);
  Global1 := Global1 + 1;
  SetIOLine(line + ' ' + IntToStr(LineCount) + #9 + 'ok');
end.
