#!/usr/bin/env python3
"""Writes the readable seed inputs of the fuzz targets into corpus/<target>/seed-*.

The notify target reads its input through libFuzzer's FuzzedDataProvider: choices are single
bytes taken from the end of the input, free texts are taken from the front (a backslash
followed by another character ends one). Each seed below is a short session written as steps
and encoded that way. Run it again after changing a target's choice tables."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

CODES = ["begin", "statu", "dir--", "cd---", "get--", "end--"]
CONTACTS = ["Alice", "Bob", "alice", ""]
NAMES = ["Docs", "docs", "DOCS", "Deep", "Music", "Big", "Empty", "K", "k", "i", "\u0130",
         "inDir", "rootLink", "outDir", "outAbs", "upLink", "chain", "loop", "dangling", "..",
         "outDeep", "zOut", "notes.txt", "NOTES.TXT", "notes2.txt", "inFile", "outFile",
         "zOut.txt", "secret.txt", "privdir", "Private", "readme.txt"]


def front_string(text):
    return text.encode("utf-8").replace(b"\\", b"\\\\") + b"\\x"


def encode(steps):
    """steps: (code, contact, kind, name, free) with code a name of CODES or ("upper", code,
    position) or ("raw", text); kind 0 "!cd name", 1 "!get name", 2 "!cd name"+free,
    3 "!get "+free+name, 4 free text."""
    front, back = b"", []
    for code, contact, kind, name, free in steps:
        if isinstance(code, tuple) and code[0] == "upper":
            back += [6, CODES.index(code[1]), code[2]]
        elif isinstance(code, tuple):
            back.append(8)
            front += front_string(code[1])
        else:
            back.append(CODES.index(code))
        back.append(CONTACTS.index(contact))
        back += [kind, NAMES.index(name)]
        if kind >= 2:
            front += front_string(free)
    return front + bytes(reversed(back))


def step(code, text=None, contact="Alice", kind=4, free=""):
    """A step by what it sends: ("cd", name), ("get", name) or a free text."""
    if isinstance(text, tuple):
        return (code, contact, 0 if text[0] == "cd" else 1, text[1], "")
    return (code, contact, 4, "Docs", free if text is None else text)


NOTIFY_SEEDS = {
    "browse": [step("begin", "!Begin session"), step("dir--", "!dir"),
               step("cd---", ("cd", "Docs")), step("dir--", "!dir"),
               step("get--", ("get", "NOTES.TXT")), step("cd---", ("cd", "Deep")),
               step("dir--", "!dir"), step("cd---", ("cd", "..")), step("cd---", ("cd", "..")),
               step("end--", "!End Session")],
    "overflow": [step("begin", "!Begin session"), step("cd---", ("cd", "Big")),
                 step("dir--", "!dir"), step("get--", ("get", "zOut.txt")),
                 step("cd---", ("cd", "zOut")), step("cd---", ("cd", "..")),
                 step("dir--", "!dir")],
    "other-contacts": [step("begin", "!Begin session"),
                       step("statu", "!Status", contact="Bob"),
                       step("begin", "!Begin session", contact="alice"),
                       step("end--", "!End Session", contact=""),
                       step("statu", "!Status"), step("end--", "!End Session"),
                       step("begin", "!Begin session", contact="")],
    "outside-links": [step("begin", "!Begin session")] +
                     [step("cd---", ("cd", n)) for n in
                      ["outDir", "chain", "upLink", "outAbs", "loop", "dangling", "k", "i",
                       "\u0130", "K", ".."]] +
                     [step("get--", ("get", n)) for n in ["outFile", "secret.txt", "inFile"]] +
                     [step("dir--", "!dir")],
    "inside-links": [step("begin", "!Begin session"), step("cd---", ("cd", "inDir")),
                     step("dir--", "!dir"), step("cd---", ("cd", "..")),
                     step("cd---", ("cd", "rootLink")), step("cd---", ("cd", "rootLink")),
                     step("dir--", "!dir"), step("get--", ("get", "inFile")),
                     step("cd---", ("cd", ".."))],
    "odd-codes-and-texts": [step(("upper", "begin", 0), "!Begin session"),
                            step("begin", "!Begin session"),
                            step(("raw", "xyzzy"), "!dir"), step("cd---", "!cd"),
                            step("get--", "!get"), step("cd---", "!"), step("get--", ""),
                            step("cd---", "!cd \\..\\"), step("get--", "!get \\secret.txt"),
                            step("cd---", "!cd  Docs"), step(("upper", "end--", 1), "!x"),
                            step("dir--", "!anything")],
}

PARSE_SEEDS = {  # argument text, then the command word: 0 /xdorvo, 1 /xclient, 2 /XClient
    "client-dir": ("dir", 1), "client-cd": ("cd Docs", 1), "client-cd-bare": ("cd", 1),
    "client-cd-blank": ("cd ", 2), "client-get": ("GET notes.txt", 1),
    "client-get-bare": ("get", 1), "client-get-two-blanks": ("get  notes.txt", 1),
    "client-help": ("help", 1), "client-begin": ("beginning", 2), "client-end": ("end", 1),
    "client-status": ("Status", 1), "client-other": ("xyz", 1),
    "server-on": ("on", 0), "server-setdir": ("SetDir", 0), "server-off": ("off", 0),
    "server-status": ("status", 0), "server-forceend": ("forceend", 0),
    "server-other": ("onn", 0),
}

SETTINGS_SEEDS = {
    "root": b"E:|E:\\Shared\r\n", "drive-root": b"E:|E:\\\r\n", "empty": b"",
    "empty-line": b"\r\n", "no-bar": b"E:\\Shared\r\n", "three-fields": b"E:|E:\\Shared|more\r\n",
    "empty-parent": b"|E:\\Shared\r\n", "empty-root": b"E:|\r\n",
    "no-line-end": b"E:|E:\\Shared", "second-line": b"E:|E:\\Shared\nQ:|Q:\\\r\n",
    "drive-not-ready": b"Q:|Q:\\Share\r\n", "missing": b"E:|E:\\Shared\\Missing\r\n",
    "dots": b"E:|E:\\Shared\\..\\Shared\r\n", "not-utf8": b"E:|E:\\Sh\xffred\r\n",
    "nul": b"E:|E:\\\x00\r\n", "relative": b"x|Shared\r\n",
}


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


for name, steps in NOTIFY_SEEDS.items():
    write("NotifySequence", name, encode(steps))
for name, (arg, word) in PARSE_SEEDS.items():
    write("ParseCommand", name, arg.encode("utf-8") + bytes([word]))
for name, data in SETTINGS_SEEDS.items():
    write("SettingsFile", name, data)
