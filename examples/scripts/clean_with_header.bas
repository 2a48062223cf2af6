' Output line script: drops the comments in parentheses (and a line left
' empty by that), and sends a header line with the date before the first line.
Dim text, eob, body, c, i, depth, result
text = GetIOLine
' Keep the machine's end-of-block characters (CR, LF) for the lines we send.
eob = ""
Do While Len(text) > 0
    c = Right(text, 1)
    If c <> Chr(13) And c <> Chr(10) Then Exit Do
    eob = c & eob
    text = Left(text, Len(text) - 1)
Loop
body = ""
depth = 0
For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If c = "(" Then
        depth = depth + 1
    ElseIf c = ")" And depth > 0 Then
        depth = depth - 1
    ElseIf depth = 0 Then
        body = body & c
    End If
Next
body = Trim(body)
If body = "" Then
    result = ""
Else
    result = body & eob
End If
If IsFirstLine Then
    result = "(SENT " & Year(Date) & "-" & Right("0" & Month(Date), 2) & "-" & _
             Right("0" & Day(Date), 2) & ")" & eob & result
End If
SetIOLine result
