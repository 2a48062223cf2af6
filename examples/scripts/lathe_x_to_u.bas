' Output line script for a lathe that takes its X moves as U (incremental
' diameter): every X address becomes U, outside comments in parentheses.
' The line arrives exactly as it will go out, end-of-block characters included.
Dim text, result, c, i, inComment
text = GetIOLine
result = ""
inComment = False
For i = 1 To Len(text)
    c = Mid(text, i, 1)
    If c = "(" Then inComment = True
    If c = ")" Then inComment = False
    If Not inComment Then
        If c = "X" Then c = "U"
        If c = "x" Then c = "u"
    End If
    result = result & c
Next
SetIOLine result
