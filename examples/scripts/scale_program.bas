' Output line script: scales a program's coordinates (X Y Z I J K R) by a
' factor; feeds, speeds and everything in parentheses stay as they are.
' Every scaled value keeps a decimal point, so no control reads it in
' thousandths.
Dim factor, text, result, c, i, j, number, inComment, value
factor = 0.5
text = GetIOLine
result = ""
inComment = False
i = 1
Do While i <= Len(text)
    c = Mid(text, i, 1)
    result = result & c
    i = i + 1
    If c = "(" Then inComment = True
    If c = ")" Then inComment = False
    If Not inComment And InStr("XYZIJKRxyzijkr", c) > 0 Then
        ' The number after the address: sign, digits, decimal point.
        j = i
        Do While j <= Len(text)
            If InStr("+-.0123456789", Mid(text, j, 1)) = 0 Then Exit Do
            j = j + 1
        Loop
        number = Mid(text, i, j - i)
        If IsNumeric(number) Then
            value = CStr(Round(CDbl(number) * factor, 4))
            If InStr(value, ".") = 0 Then value = value & "."
            result = result & value
            i = j
        End If
    End If
Loop
SetIOLine result
