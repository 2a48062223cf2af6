' Output line script: scale X and number the line
Dim line, parts, i
line = GetIOLine
If InStr(line, "X") > 0 Then line = Scale_S("X", 2.5, line)
parts = Split(line, " ")
For i = 0 To UBound(parts)
  Select Case Left(parts(i), 1)
    Case "N": parts(i) = "N" & CLng(Mid(parts(i), 2)) + 1
    Case "G", "M": parts(i) = UCase(parts(i))
    Case Else
  End Select
Next
Global1 = Global1 + 1
SetIOLine Join(parts, " ") & " " & Replace(Trim(Global1), " ", "")
