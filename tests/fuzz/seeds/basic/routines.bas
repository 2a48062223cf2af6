Option Explicit
Const STEP_SIZE = 0.5
Dim total, k, s
Function Pad(ByVal v, n)
  Pad = Right(String(n, "0") & v, n)
End Function
Sub Accumulate(ByRef t, v)
  t = t + v
End Sub
total = 0
For k = 10 To 1 Step -STEP_SIZE
  Accumulate total, k Mod 3
  If total > 20 Then Exit For
Next
Do While Len(s) < 8
  s = s & Chr(65 + Len(s))
Loop
While total > 0: total = total \ 2: Wend
SetIOLine Pad(total, 5) & LCase(StrReverse(s)) & Round(Sqr(2), 3) & Year(DateSerial(2024, 1, 1)) & IsNumeric("1e3")
