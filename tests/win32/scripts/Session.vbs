' A whole session driven from VBScript, as a scripting user would: two plug-in objects created
' by ProgID, the serving one switched on at the root that the settings file beside the DLL
' names, and the contact's requests carried from one to the other. Every in/out argument is a
' script variable (a VARIANT by reference); the texts that come back are checked.
'   cscript //nologo Session.vbs ROOT
' ROOT holds the folder Music with song.mp3 in it and the file Notes.txt. Prints "ok:" and
' "FAIL:" lines, and "session passed" at the end when every check held; exits 1 otherwise.
Option Explicit

Dim nFailures : nFailures = 0

Sub Check(sWhat, actual, expected)
  If actual = expected Then
    WScript.Echo "ok: " & sWhat
  Else
    nFailures = nFailures + 1
    WScript.Echo "FAIL: " & sWhat & ": got [" & actual & "], expected [" & expected & "]"
  End If
End Sub

' "hh:nn:ss" at the end of a text that starts with sPrefix.
Sub CheckTimed(sWhat, sActual, sPrefix)
  Dim bGood, sTime
  bGood = Len(sActual) = Len(sPrefix) + 8 And Left(sActual, Len(sPrefix)) = sPrefix
  If bGood Then
    sTime = Right(sActual, 8)
    bGood = Mid(sTime, 3, 1) = ":" And Mid(sTime, 6, 1) = ":" And _
            IsNumeric(Left(sTime, 2) & Mid(sTime, 4, 2) & Right(sTime, 2))
  End If
  If bGood Then
    WScript.Echo "ok: " & sWhat
  Else
    Check sWhat, sActual, sPrefix & "hh:nn:ss"
  End If
End Sub

Dim sRoot : sRoot = WScript.Arguments(0)
Dim server, contact
Set server = CreateObject("Project1.Velmora")
Set contact = CreateObject("Project1.Velmora")

Check "Initialize", server.Initialize(1, "you@example.org", Nothing), True
Check "the contact's Initialize", contact.Initialize(1, "contact@example.org", Nothing), True

Dim sName, nCommands, nTags
sName = "" : nCommands = 0 : nTags = 5
Check "GetPublishInfo", server.GetPublishInfo(sName, nCommands, nTags), True
Check "the plug-in's name", sName, "Dorvo for MSN"
Check "the command count", nCommands, 3
Check "the tag count stands", nTags, 5

Dim sCaption, sValue, sHelp
sCaption = "" : sValue = "" : sHelp = "as passed"
server.GetPublishCommandInfo 2, sCaption, sValue, sHelp
Check "command 2's caption", sCaption, "Client commands"
Check "command 2's text", sValue, "xclient <Command>"
Check "the help line stands", sHelp, "as passed"

Dim sResult
sResult = "as passed"
Check "another command word", server.ParseCommand("/other", "on", Nothing, sResult), False
Check "its result stands", sResult, "as passed"
Check "ParseTag", server.ParseTag("<tag>", Nothing, sResult), False

sResult = ""
Check "/xdorvo on", server.ParseCommand("/xdorvo", "on", Nothing, sResult), True
Check "/xdorvo on sends nothing", sResult, ""

' The contact types a command; its plug-in hands back the notify message, which the serving
' plug-in receives as its code and text. The reply is what the serving host would send.
Function Request(sArgument)
  Dim sMessage : sMessage = ""
  Check "/xclient " & sArgument, contact.ParseCommand("/xclient", sArgument, Nothing, sMessage), True
  Check "/xclient " & sArgument & " is a notify message", Left(sMessage, 1), vbTab
  Dim sReply : sReply = ""
  Dim oConversation : Set oConversation = Nothing
  Check "ReceiveNotify of " & sArgument, _
        server.ReceiveNotify(Mid(sMessage, 2, 5), Mid(sMessage, 7), "contact", oConversation, sReply), True
  Request = sReply
End Function

CheckTimed "begin", Request("begin"), "Session begun at "
Check "dir", Request("dir"), "[Music] " & vbCrLf & "Notes.txt"
Check "cd Music", Request("cd Music"), "Currently browsing: " & sRoot & "\Music"
Check "get song.mp3", Request("get song.mp3"), _
      "Downloading file 'song.mp3'" & vbCrLf & "#/dropfile " & sRoot & "\Music\song.mp3"
Check "cd ..", Request("cd .."), "Currently browsing: " & sRoot
Dim sEnd : sEnd = Request("end")
Dim nBreak : nBreak = InStr(sEnd, vbCrLf)
Check "end has two lines", nBreak > 0, True
If nBreak > 0 Then
  CheckTimed "end", Left(sEnd, nBreak - 1), "Session ended at "
  Check "the session's length", Mid(sEnd, nBreak + 2), "Session lasted for 0 minutes"
End If

server.Uninitialize
contact.Uninitialize
Set server = Nothing
Set contact = Nothing

If nFailures = 0 Then
  WScript.Echo "session passed"
Else
  WScript.Echo nFailures & " checks failed"
  WScript.Quit 1
End If
