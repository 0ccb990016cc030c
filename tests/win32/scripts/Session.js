// A whole session driven from JScript. JScript passes values, never variables by reference,
// so the in/out texts do not come back: each call is checked to be accepted with the right
// result, and the serving side's answers are read from GetFile, ChangeDir and DirList, which
// return them. "No object" is passed as null and as undefined.
//   cscript //nologo Session.js ROOT
// ROOT as for Session.vbs. Prints "ok:" and "FAIL:" lines and "session passed" at the end when
// every check held; exits 1 otherwise.
var failures = 0;

function check(what, actual, expected) {
  if (actual === expected) {
    WScript.Echo("ok: " + what);
  } else {
    failures++;
    WScript.Echo("FAIL: " + what + ": got [" + actual + "], expected [" + expected + "]");
  }
}

// A call that must fail with an automation error (a type mismatch and the like).
function checkRefused(what, call) {
  try {
    call();
    check(what + " is refused", "accepted", "refused");
  } catch (e) {
    check(what + " is refused", "refused", "refused");
  }
}

var root = WScript.Arguments(0);
var server = new ActiveXObject("Project1.Velmora");
var contact = new ActiveXObject("Project1.Velmora");

check("Initialize", server.Initialize(1, "you@example.org", null), true);
check("Initialize without an object", contact.Initialize(1, "contact@example.org", undefined), true);
check("GetPublishInfo", server.GetPublishInfo("", 0, 5), true);
check("GetPublishCommandInfo", server.GetPublishCommandInfo(1, "", "", ""), undefined);
check("GetPublishTagInfo", server.GetPublishTagInfo(1, "", ""), undefined);
check("ParseTag", server.ParseTag("<tag>", null, ""), false);
check("another command word", server.ParseCommand("/other", "on", null, ""), false);
checkRefused("a text for an integer", function () { server.GetPublishInfo("", "three", 0); });
checkRefused("a number for an object", function () { server.ParseTag("<tag>", 7, ""); });

check("/xdorvo on", server.ParseCommand("/xdorvo", "on", null, ""), true);
check("/xclient begin", contact.ParseCommand("/xclient", "begin", null, ""), true);
check("begin", server.ReceiveNotify("begin", "!Begin session", "contact", null, ""), true);
check("dir", server.DirList("!dir"), "[Music] \r\nNotes.txt");
check("dir as a notify message", server.ReceiveNotify("dir--", "!dir", "contact", null, ""), true);
check("cd Music", server.ChangeDir("!cd Music"), "Currently browsing: " + root + "\\Music");
check("get song.mp3", server.GetFile("!get song.mp3"),
      "Downloading file 'song.mp3'\r\n#/dropfile " + root + "\\Music\\song.mp3");
check("cd ..", server.ChangeDir("!cd .."), "Currently browsing: " + root);
check("another contact", server.ReceiveNotify("dir--", "!dir", "stranger", null, ""), true);
check("/xclient end", contact.ParseCommand("/xclient", "end", null, ""), true);
check("end", server.ReceiveNotify("end--", "!End Session", "contact", null, ""), true);
check("Uninitialize", server.Uninitialize(), undefined);
contact.Uninitialize();

if (failures === 0) {
  WScript.Echo("session passed");
} else {
  WScript.Echo(failures + " checks failed");
  WScript.Quit(1);
}
