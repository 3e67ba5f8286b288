#!/usr/bin/env python3
"""Side-by-side run of two builds of pvlcli, to check that a restructuring
changed no behaviour.

    scripts/compare-pvlcli.sh OLD_BIN_DIR NEW_BIN_DIR [FIXTURE_DIR...]
    e.g. scripts/compare-pvlcli.sh /work/baseline/bin build/bin

Each BIN_DIR holds pvlcli with libqlpvl.so beside it (pvlreg too, for the
product key). Every case (a fixture image, broken ones included, under one
command line) runs once with each build, in a case folder of its own under a
private scratch folder (with its own HOME, TMPDIR and registry store; web
snapshots off); the script compares the exit codes, standard output
and error, the log text of -displaylog/-log, every file left in the case
folder (bytes, mode, missing and extra ones) and the engine's registry
values. Only what differs between two runs of one build is normalised: the
scratch folder's paths, log times and the time a PNG records. Exit 0: no difference; 1: differences, with a summary and the first
ones in full; 2: the run itself could not be set up.

The fixtures are the images under FIXTURE_DIRs (default: tests/ and samples/
of this checkout; each runs every operation, or a smaller set when it is
big) plus a set made here: small pictures in every format the
engine writes (converted by the OLD build from hand-written BMPs), JPEGs of
several kinds (cjpeg), EXIF orientations, metadata, PostScript, and cut,
empty, garbage and misnamed files.

Options: -j N parallel cases (default 4), --keep (keep the scratch folder),
--only/--skip REGEX (case names), --show N (differences shown in full),
--list (print the case names and stop).
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import sqlite3
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

IMAGE_EXTENSIONS = {
    "jpg", "jpeg", "jpe", "jfif", "bmp", "dib", "png", "tif", "tiff", "gif", "pcx", "tga", "psd", "wbmp",
    "wmf", "emf", "eps", "ps", "pdf", "pcd", "ico", "svg", "ppm", "pgm", "pbm",
}

# Public format number -> extension of its target file.
FORMAT_EXTENSIONS = [
    "jpg", "jpg", "bmp", "bmp", "pcx", "pcx", "png", "png", "tif", "tif", "tga", "tga", "wmf", "emf",
    "psd", "psd", "wbmp", "tif", "png", "bmp", "pcd", "gif", "eps", "ps", "pdf", "png", "tif", "tga",
]

# Texts that differ from one run of the same build to the next.
TIME_PATTERNS = [
    # Log lines, and the name of a log file called DEFAULT.
    (re.compile(rb"\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d(\.\d{3})?"), b"<TIME>"),
]
# The same in written pictures, keeping their length: the time of a PNG.
BINARY_TIME_PATTERNS = [
    (re.compile(rb"tIME[\s\S]{11}"), b"tIME" + b"\0" * 11),
]


# ---------------------------------------------------------------- fixtures

def lcg_pixels(w, h, grey):
    """A photograph-like picture: gradients, a bright band and fine noise."""
    out = bytearray()
    state = (w * 2654435761 + h) & 0xFFFFFFFF
    for y in range(h):
        for x in range(w):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            noise = (state >> 28) - 8
            r = (x * 255) // w + noise
            g = 250 if y < h // 5 else (y * 200) // h + noise
            b = ((x + y) * 97) % 256
            c = lambda v: max(0, min(255, v))
            if grey:
                out.append(c((r + g + b) // 3))
            else:
                out += bytes((c(r), c(g), c(b)))
    return bytes(out)


def ppm(w, h, grey=False):
    return (b"P5\n" if grey else b"P6\n") + b"%d %d\n255\n" % (w, h) + lcg_pixels(w, h, grey)


def bmp(w, h, bits):
    """A bottom-up BMP of 24, 8 (grey palette) or 1 bits per pixel."""
    rgb = lcg_pixels(w, h, False)
    palette = b""
    if bits == 8:
        palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    elif bits == 1:
        palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    stride = ((w * bits + 31) // 32) * 4
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        if bits == 24:
            for x in range(w):
                r, g, b = rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
                row += bytes((b, g, r))
        elif bits == 8:
            for x in range(w):
                row.append(sum(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]) // 3)
        else:
            for x0 in range(0, w, 8):
                byte = 0
                for x in range(x0, min(w, x0 + 8)):
                    if sum(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]) > 384:
                        byte |= 0x80 >> (x - x0)
                row.append(byte)
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    offset = 54 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return header + info + palette + pixels


def png(w, h, kind):
    """kind: rgb, rgba (a soft round hole), grey."""
    rgb = lcg_pixels(w, h, False)
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            r, g, b = rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
            if kind == "grey":
                raw.append((r + g + b) // 3)
            elif kind == "rgba":
                dx, dy = x - w // 2, y - h // 2
                inside = dx * dx * h * h + dy * dy * w * w < (w * h // 3) ** 2
                raw += bytes((r, g, b, 0 if inside else 255 - (x * 3) % 64))
            else:
                raw += bytes((r, g, b))
    colour_type = {"rgb": 2, "rgba": 6, "grey": 0}[kind]

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def tiff_rgb(w, h):
    """An uncompressed little-endian RGB TIFF in one strip."""
    pixels = lcg_pixels(w, h, False)
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(pixels)), (284, 3, 1, 1)]
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    bits_offset = ifd_offset + ifd_size
    data_offset = bits_offset + 6
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_offset) + struct.pack("<H", len(entries)))
    for tag, typ, count, value in entries:
        if tag == 258:
            value = bits_offset
        if tag == 273:
            value = data_offset
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + pixels
    return bytes(out)


POSTSCRIPT = b"""%!PS-Adobe-3.0
%%BoundingBox: 0 0 60 40
%%EndComments
0.2 0.4 0.8 setrgbcolor 0 0 60 40 rectfill
1 1 0 setrgbcolor 10 10 20 15 rectfill
showpage
%%EOF
"""

EPS = POSTSCRIPT.replace(b"%!PS-Adobe-3.0", b"%!PS-Adobe-3.0 EPSF-3.0")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run_quiet(argv, cwd, env):
    return subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode


def make_fixtures(folder, tool_bin, fixture_dirs, env):
    """Writes the fixtures into `folder`; returns the lists of names of the
    given ones, of the sound ones made here and of the broken ones."""
    given, good, broken = [], [], []
    os.makedirs(folder)

    def add(name, data, into=good):
        write(os.path.join(folder, name), data)
        into.append(name)

    # The images of the given folders, under a name that tells where from.
    for root_dir in fixture_dirs:
        for root, dirs, files in os.walk(root_dir):
            dirs[:] = sorted(d for d in dirs if d not in (".git", "build"))
            for f in sorted(files):
                if f.rsplit(".", 1)[-1].lower() not in IMAGE_EXTENSIONS:
                    continue
                rel = os.path.relpath(os.path.join(root, f), os.path.dirname(os.path.abspath(root_dir)))
                with open(os.path.join(root, f), "rb") as src:
                    add(re.sub(r"[^A-Za-z0-9._-]", "_", rel), src.read(), given)

    add("photo.bmp", bmp(53, 37, 24))
    add("grey8.bmp", bmp(31, 17, 8))
    add("mono1.bmp", bmp(45, 13, 1))
    add("rgb.png", png(29, 23, "rgb"))
    add("alpha.png", png(40, 30, "rgba"))
    add("grey.png", png(19, 27, "grey"))
    add("rgb.tif", tiff_rgb(27, 19))
    add("drawing.ps", POSTSCRIPT)
    add("drawing.eps", EPS)

    # JPEGs of several kinds, and odd sizes for the lossless turns.
    if shutil.which("cjpeg"):
        for name, (w, h, grey, flags) in {
            "baseline.jpg": (97, 61, False, ["-quality", "90"]),
            "progressive.jpg": (33, 101, False, ["-quality", "95", "-progressive", "-sample", "1x1",
                                                 "-restart", "3"]),
            "grey.jpg": (41, 29, True, ["-quality", "85"]),
            "tiny.jpg": (7, 5, False, ["-quality", "75"]),
            "square16.jpg": (64, 64, False, ["-quality", "80", "-sample", "2x2"]),
        }.items():
            src = os.path.join(folder, "source.ppm")
            write(src, ppm(w, h, grey))
            if run_quiet(["cjpeg"] + flags + ["-outfile", os.path.join(folder, name), src], folder, env) == 0:
                good.append(name)
            os.remove(src)

    # Every format the engine writes, from the 24-bit BMP; EXIF orientations
    # and metadata written by the tool build.
    tool_dir = os.path.join(folder, ".tool")
    os.makedirs(tool_dir)
    pvlcli = os.path.join(tool_bin, "pvlcli")

    def tool(args, produced):
        if run_quiet([pvlcli] + args, tool_dir, env) == 0 and os.path.isfile(os.path.join(tool_dir, produced)):
            os.replace(os.path.join(tool_dir, produced), os.path.join(folder, produced))
            good.append(produced)

    shutil.copy(os.path.join(folder, "photo.bmp"), os.path.join(tool_dir, "photo.bmp"))
    for number, ext in enumerate(FORMAT_EXTENSIONS):
        tool(["photo.bmp", "conv%02d.%s" % (number, ext), "", "-convert:%d" % number], "conv%02d.%s" % (number, ext))
    base_jpeg = "baseline.jpg" if "baseline.jpg" in good else "conv00.jpg"
    if base_jpeg in good:
        for orientation in range(1, 9):
            name = "orient%d.jpg" % orientation
            shutil.copy(os.path.join(folder, base_jpeg), os.path.join(tool_dir, name))
            tool([name, "-eo:%d" % orientation], name)
        shutil.copy(os.path.join(folder, base_jpeg), os.path.join(tool_dir, "in.jpg"))
        tool(["in.jpg", "meta.jpg", "REPLACEEXIF:ImageDescription,A sunny day;REPLACEEXIF:Artist,Quen;"
              "REPLACEEXIF:Orientation,8;REPLACEIPTC:Headline,Beach;APPENDIPTC:Keyword,sea,sand"], "meta.jpg")
    shutil.rmtree(tool_dir)
    if shutil.which("tiffcp") and "rgb.tif" in good and "conv08.tif" in good:
        if run_quiet(["tiffcp", "rgb.tif", "conv08.tif", "pages.tif"], folder, env) == 0:
            good.append("pages.tif")

    # Broken files: cut ones of each kind (made from the sound pictures
    # made here), empty, garbage, misnamed.
    kinds = {}
    for name in good:
        kinds.setdefault(name.rsplit(".", 1)[-1].lower(), name)
    for ext, name in sorted(kinds.items()):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        stem = name.rsplit(".", 1)[0]
        add("cut-half-%s.%s" % (stem, ext), data[:len(data) // 2], broken)
        add("cut-head-%s.%s" % (stem, ext), data[:min(len(data) - 1, 24)], broken)
        if len(data) > 64:
            middle = len(data) * 2 // 3
            flipped = data[:middle] + bytes((data[middle] ^ 0x5A,)) + data[middle + 1:]
            add("flipped-%s.%s" % (stem, ext), flipped, broken)
    add("empty.jpg", b"", broken)
    add("garbage.jpg", bytes((i * 73 + 11) % 256 for i in range(4096)), broken)
    add("text.png", b"This is no picture at all.\n" * 20, broken)
    for src, misnamed in (("rgb.png", "png-named.jpg"), (base_jpeg, "jpeg-named.bmp"), ("photo.bmp", "bmp-named.gif")):
        if src in good:
            with open(os.path.join(folder, src), "rb") as f:
                add(misnamed, f.read(), broken)
    return given, good, broken


# ---------------------------------------------------------------- cases

class Case:
    """One command line over a prepared case folder.

    files: (fixture name, name in the work folder); setup: extra steps;
    args: pvlcli's arguments, where {W} stands for the work folder."""

    def __init__(self, name, args, files=(), setup=(), stdin=b"", cwd="work"):
        self.name, self.args, self.files, self.setup, self.stdin, self.cwd = name, args, files, setup, stdin, cwd


LOSSLESS = [
    ("rr", ["-rr"]), ("rl", ["-rl"]), ("re", ["-re"]), ("rotateright", ["-rotateright"]),
    ("rotateleft-target", ["left.jpg", "", "-rotateleft"]), ("rotateexif-target", ["-t:exif.jpg", "-rotateexif"]),
    ("rr-targetpath", ["-targetpath:turned", "-rr"]), ("r180", ["-r180"]), ("rr-rl", ["-rr", "-rl"]),
]
EXIF_ORIENTATIONS = [("eo%d" % n, ["-eo:%d" % n]) for n in range(1, 9)] + [
    ("eo0", ["-eo:0"]), ("eo9", ["-eo:9"]), ("eo-empty", ["-eo:"]), ("exiforientation6", ["-exiforientation:6"]),
    ("eo3-target", ["copy.jpg", "", "-eo:3"]),
]
CONVERTS = [("convert%02d" % n, ["c%02d.%s" % (n, ext), "", "-convert:%d" % n])
            for n, ext in enumerate(FORMAT_EXTENSIONS)] + [
    ("convert-minus1", ["-convert:-1"]), ("convert99", ["x.png", "", "-convert:99"]),
    ("convert-abc", ["x.png", "", "-convert:abc"]), ("convert6-inplace", ["-convert:6"]),
    ("convert2-noext", ["noext", "", "-convert:2"]), ("convert21-targetpath", ["-targetpath:conv", "-convert:21"]),
]
FONT = "DejaVu Sans"
OPTION_TEXTS = [
    "", "RESIZE:40,30", "RESIZE:-1,20", "RESIZE:0,25;SETRESIZEMETHOD:1", "RESIZE:500,500",
    "RESIZE:500,500;SETRESIZENOENLARGEMENT:1", "RESIZE:150,110;SETRESIZEMETHOD:7",
    "OVERLAYIMAGE:logo.png,5,80,30,30,3", "OVERLAYIMAGE:logo.png,6,100,30,30,SLAVE,FFFFFF,10", "RESIZE:abc", "RESIZE:", "RESIZE:1,1",
    "RESIZEMETRIC:20,10,96", "RESIZE:30,30;RESIZEMETRIC:10,10,150;SETDPI:72",
    "ROTATE:90", "ROTATE:180", "ROTATE:270", "ROTATE:45", "ROTATE:-30,FF0000", "ROTATE:90;ROTATE:90",
    "ROTATE:", "FLIP:H", "FLIP:V", "FLIP:H;FLIP:V;ROTATE:90", "FLIP:x", "BLUR:3", "SHARPEN:50",
    "SHARPEN:40,2,2,20,30", "BLUR:2,1,1,10,10", "SHARPEN:30;RESIZE:20,15",
    "WRITETEXT:4," + FONT + ",12,Hello", "OVERLAYTEXT:1," + FONT + ",10,Red,FF0000,50,2,3",
    "WRITETEXT:9,Liberation Serif,8,a&comma;b&semicolon;c", "WRITETEXT:1,x", "WRITETEXT:5,NoSuchFont,14,Z,00FF00",
    "OVERLAYIMAGE:logo.png,4,50", "OVERLAYIMAGE:logo.png,2,100,-1,-1", "OVERLAYIMAGE:logo.png,9,70,10,8,,,,3,4",
    "OVERLAYIMAGE:COLORRECT,8,100,20,10,,00FF00", "OVERLAYIMAGE:COLORRECT,8,100,200,40",
    "OVERLAYIMAGE:missing.png", "PHOTOFRAME:frame.png", "PHOTOFRAME:frame.png,logo.png", "PHOTOFRAME:nothere.png",
    "CANVASFORMATWITHCOLOR:4,3", "CANVASFORMATWITHCOLOR:3,4,FF0000", "CANVASFORMATWITHCOLOR:1",
    "REFLECTION:", "REFLECTION:,,10px", "REFLECTION:000000,50,25,0.1,0.9,2",
    "SETDPI:300", "SETDPI:72;RESIZE:20,20",
    "REPLACEEXIF:ImageDescription,Hello;REPLACEEXIF:Orientation,6", "REPLACEEXIF:Artist,Me;REPLACEEXIF:Bogus,1",
    "REPLACEIPTC:Headline,Hi;APPENDIPTC:Keyword,a,b", "INSERTIPTC:Keyword,x", "CLEAREXISTINGMETADATA:1",
    "AUTOORIENTATION:1;EXTRACTEXIFTOFIELD:X", "AUTOORIENTATION:1;FAVORPHOTOSHOP:1",
    "OUTPUTSIZE:10,10", "STRICTIMAGEVERIFICATION:1", "LOADTIFFPAGE:1", "LOADTIFFFRAME:5",
    "SETLOGLEVEL:5;ADDVARIABLE:A,b", "ADDVARIABLE:A,b,c",
    # A document-only name inside a value: today blanked with the entry
    # names, so this picture changes once only entry names are blanked
    # (then compare with --skip 'ProcessTimeField$').
    "WRITETEXT:4," + FONT + ",9,ProcessTimeField",
    "RESIZE:20,20;ProcessTimeField:X;AttachOriginalFile:Y", "processimage:elsewhere.jpg",
    "RESIZE:20,20 &lt ;FLIP:H", "SETLOGFILENAME:DEFAULT;RESIZE:10,10",
]
# Fixtures that run every operation beside the first of each kind.
FULL_FIXTURES = {"baseline.jpg", "grey.jpg", "photo.bmp", "rgb.png", "alpha.png", "rgb.tif"}
OPTION_TEXTS += ["RESIZE:40,30;SETRESIZEMETHOD:%s" % method for method in list(range(10)) + ["any"]]
TARGET_FORMATS = ["png", "bmp", "gif", "tif", "tga", "pcx", "psd", "wbmp", "jpeg", "txt"]
COPY_MOVE = [
    ("copy-variables", ["copy-$(ORIGINAL_IMG_WIDTH)x$(ORIGINAL_IMG_HEIGHT)_$(ORIGINAL_IMG_BITDEPTH)"
                        ".$(ORIGINAL_IMG_FILEEXT)", "", "-copy"]),
    ("move-variables", ["sub/$(ORIGINAL_IMG_FORMAT)/$(ORIGINAL_IMG_FILENAMEONLY)-$(ORIGINAL_IMG_DPI_X)"
                        "$(ORIGINAL_IMG_DPI_UNIT)-$(ORIGINAL_IMG_FORMATCODE).x", "", "-move"]),
    ("copy-original", ["$(ORIGINAL_IMG_FILESIZE)-$(ORIGINAL_IMG_LASTWRITE_TIMESTAMP)-$(EXIF_Orientation)"
                       "-$(IMG_WIDTH)-$(NOSUCH).jpg", "", "-copy"]),
    ("copy-self", ["-copy"]), ("copy-t", ["-t:copy2.jpg", "-copy"]), ("copy-targetpath", ["-targetpath:outdir", "-copy"]),
    ("move-absolute", ["{W}/abs/$(ORIGINAL_IMG_FILENAME)", "", "-move"]), ("move-onto-existing", ["logo.png", "", "-move"]),
    ("process-variables", ["$(ORIGINAL_IMG_FILENAMEONLY)_$(ORIGINAL_IMG_DPI_Y).png", "RESIZE:16,16"]),
]


# The operations of the smaller tiers: depth variants of a format and big
# photographs run the medium set; broken files and PostScript (each run
# starts Ghostscript) the reduced one.
MEDIUM = {"rr", "rl", "re", "eo3", "eo6", "eo8", "convert00", "convert02", "convert06", "convert08", "convert21",
          "convert25", "convert6-inplace", "options:", "options:RESIZE:40,30", "options:RESIZE:-1,20",
          "options:ROTATE:90", "options:ROTATE:45", "options:FLIP:H", "options:SHARPEN:50",
          "options:WRITETEXT:4," + FONT + ",12,Hello", "options:OVERLAYIMAGE:logo.png,4,50",
          "options:REFLECTION:", "options:CANVASFORMATWITHCOLOR:4,3",
          "options:REPLACEEXIF:ImageDescription,Hello;REPLACEEXIF:Orientation,6",
          "options:AUTOORIENTATION:1;EXTRACTEXIFTOFIELD:X", "options:SETDPI:300", "options:LOADTIFFPAGE:1",
          "options:REPLACEIPTC:Headline,Hi;APPENDIPTC:Keyword,a,b", "target-png", "target-gif",
          "target-bmp", "copy-variables", "move-variables", "process-variables"}
REDUCED = {"rr", "re", "eo6", "convert02", "convert06", "options:", "options:RESIZE:40,30", "options:ROTATE:45",
           "options:AUTOORIENTATION:1;EXTRACTEXIFTOFIELD:X", "copy-variables", "move-variables"}


def image_cases(fixture, tier):
    """The operations over one fixture: every one, or the MEDIUM or REDUCED set."""
    src = "in-" + fixture
    files = [(fixture, src), ("alpha.png", "logo.png"), ("alpha.png", "frame.png")]
    chosen = None if tier == "full" else MEDIUM if tier == "medium" else REDUCED
    operations = LOSSLESS + EXIF_ORIENTATIONS + CONVERTS
    for i, text in enumerate(OPTION_TEXTS):
        # Every other text with its log shown, at the most detailed level.
        operations.append(("options:" + text, ["out.jpg", text] + (["-displaylog", "-loglevel:5"] if i % 2 == 0 else [])))
    operations += [("target-" + ext, ["out." + ext, "RESIZE:20,20"]) for ext in TARGET_FORMATS] + COPY_MOVE
    return [Case("%s|%s" % (fixture, label), [src] + args, files)
            for label, args in operations if chosen is None or label in chosen]


def general_cases(good):
    """Command lines over several files, switches and failures."""
    cases = []
    some = [f for f in good if f.endswith((".jpg", ".bmp", ".png", ".gif"))][:8]
    folder = [(f, f) for f in some] + [(some[0], "sub/deep/" + some[0]), (some[1], "123_numbered.jpg"),
                                        (some[1], "blank name.jpg"), (some[1], ".hidden.jpg"), (some[1], "noext")]

    def add(name, args, files=folder, **kw):
        cases.append(Case("general|" + name, args, files, **kw))

    add("help", ["-?"])
    add("help-slash", ["/?"])
    add("no-arguments", [])
    add("wildcard-all", ["*", "-t:", "RESIZE:12,12", "-targetpath:out"])
    add("wildcard-jpg-rr", ["*.jpg", "-rr"])
    add("wildcard-recursive", ["*.jpg", "-recursive", "-convert:6", "-targetpath:r"])
    add("wildcard-sub", ["sub/deep/*", "-copy", "-targetpath:c"])
    add("wildcard-none", ["*.nothing", "-rr"])
    add("wildcard-folder", ["*/a.jpg", "-rr"])
    add("wildcard-question", ["?????????.*", "-eo:2"])
    add("wildcard-absolute", ["{W}/*.png", "{W}/abs", "RESIZE:8,8", "-convert:2"])
    add("wildcard-displaylog", ["*.bmp", "out.bmp", "RESIZE:10,10", "-displaylog", "-loglevel:5"])
    add("filelist", [" ".join(some[:3]) + "\tnoext\nmissing.jpg", "-filelist", "-t:", "", "-targetpath:fl",
                     "-convert:6"])
    add("filelist-empty", ["   ", "-filelist", "-rr"])
    add("expanded-wildcard", [some[0], some[1], some[2], "-move"])
    add("missing-file", ["missing.jpg", "out.jpg", "RESIZE:10,10"])
    add("missing-file-rr", ["missing.jpg", "-rr"])
    add("missing-copy", ["missing.jpg", "x.jpg", "", "-copy"])
    add("folder-as-source", ["sub", "x.jpg", "RESIZE:10,10"])
    add("fifo-source", ["pipe.jpg", "-rr"], setup=[("fifo", "pipe.jpg")])
    add("dangling-link", ["dangling.jpg", "x.png", "", "-convert:6"], setup=[("symlink", "nowhere.jpg", "dangling.jpg")])
    add("link-source", ["link.jpg", "-rr"], setup=[("symlink", some[0], "link.jpg")])
    add("target-in-missing-folder", [some[0], "no/such/dir/x.jpg", "RESIZE:10,10"])
    add("target-is-folder", [some[0], "sub", "RESIZE:10,10"])
    add("target-plus", [some[0], "a+b.png", "RESIZE:10,10", "-convert:6"])
    add("options-plus", [some[0], "t.jpg", "WRITETEXT:4,DejaVu+Sans,12,Hi+there"])
    add("importoptions", [some[0], "t.jpg", "-importoptions:RESIZE:9,9"])
    add("slfn", ["123_numbered.jpg", "$(IMG_FILENAMEONLY)-$(IMG_FILENUMBERONLY).jpg", "", "-slfn", "-copy"])
    add("slfn-long", ["123_numbered.jpg", "$(IMG_FILENAMEONLY).png", "RESIZE:9,9", "-skipleadningfilenumbers"])
    add("blank-name", ["blank name.jpg", "out put.jpg", "RESIZE:10,10"])
    add("hidden", [".hidden.jpg", "-rl"])
    add("debug", [some[0], "d.jpg", "RESIZE:10,10", "-debug"])
    add("debug-convert", [some[0], "d.png", "", "-convert:6", "-debug"])
    add("log", [some[0], "l.jpg", "RESIZE:10,10", "-log"])
    add("log-leavelog", [some[0], "l.jpg", "RESIZE:10,10", "-displaylog", "-leavelog"])
    for level in range(0, 7):
        add("loglevel%d" % level, [some[0], "l.jpg", "RESIZE:10,10;BLUR:1", "-displaylog", "-loglevel:%d" % level])
    add("loglevel-bad", [some[0], "l.jpg", "RESIZE:10,10", "-displaylog", "-loglevel:x"])
    add("pause", [some[0], "-rr", "-pause"], stdin=b"\n")
    add("uht-no-name", [some[0], "-uht:"])
    add("uht-gallery", [some[0], "h.jpg", "RESIZE:20,20", "-uht:Gallery"])
    add("usehtmltemplate-missing", [some[0], "h.jpg", "", "-usehtmltemplate:No+Such"])
    add("bad-option-text", [some[0], "b.jpg", "RESIZE:10,10;;;:;NOSUCHOPTION:1"])
    add("unfinished-escape", [some[0], "b.jpg", "WRITETEXT:4,DejaVu Sans,10,&amp"])
    add("rr-and-convert", [some[0], "-rr", "-convert:6"])
    add("copy-and-move", [some[0], "z.jpg", "", "-copy", "-move"])
    add("leading-dash", ["./-rl.jpg", "-t:./-out.png", "", "-convert:6"], files=folder + [(some[0], "-rl.jpg")])
    add("utf8-names", ["ünï cödé ✓.jpg", "ziel ü.png", "", "-convert:6"], files=folder + [(some[0], "ünï cödé ✓.jpg")])
    add("percent-names", ["100% a;b.jpg", "out;1%d%s.png", "", "-convert:6"],
        files=folder + [(some[0], "100% a;b.jpg")])
    add("removed-cwd", [os.path.join("{W}", some[0]), "rel.jpg", "RESIZE:10,10"], cwd="gone",
        setup=[("mkdir", "gone"), ("rmdir-after-chdir", "gone")])
    add("removed-cwd-absolute", [os.path.join("{W}", some[0]), "{W}/abs.jpg", "RESIZE:10,10"], cwd="gone",
        setup=[("mkdir", "gone"), ("rmdir-after-chdir", "gone")])
    add("unreadable", ["locked.jpg", "x.jpg", "RESIZE:10,10"], files=folder + [(some[0], "locked.jpg")],
        setup=[("chmod", "locked.jpg", 0o000)])
    add("source-dir-readonly", ["ro/" + some[0], "-rr"], files=folder + [(some[0], "ro/" + some[0])],
        setup=[("chmod", "ro", 0o555)])
    return cases


# ---------------------------------------------------------------- running

class Side:
    def __init__(self, label, root, bin_dir, scratch):
        self.label, self.root, self.bin, self.scratch = label, root, bin_dir, scratch


def prepare_case(case, case_dir, fixtures, registry_template):
    work = os.path.join(case_dir, "work")
    os.makedirs(work)
    for sub in ("tmp", "home"):
        os.makedirs(os.path.join(case_dir, sub))
    shutil.copytree(registry_template, os.path.join(case_dir, "reg"))
    for fixture, dest in case.files:
        target = os.path.join(work, dest)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(fixtures, fixture), target)
    after = []
    for step in case.setup:
        if step[0] == "fifo":
            os.mkfifo(os.path.join(work, step[1]))
        elif step[0] == "symlink":
            os.symlink(step[1], os.path.join(work, step[2]))
        elif step[0] == "mkdir":
            os.makedirs(os.path.join(case_dir, step[1]), exist_ok=True)
        elif step[0] == "chmod":
            os.chmod(os.path.join(work, step[1]), step[2])
        else:
            after.append(step)
    return work, after


def run_side(side, case, index, fixtures, registry_template):
    case_dir = os.path.join(side.root, "cases", "c%05d" % index)
    work, after = prepare_case(case, case_dir, fixtures, registry_template)
    env = {
        "PATH": "/usr/bin:/bin", "HOME": os.path.join(case_dir, "home"),
        "XDG_CONFIG_HOME": os.path.join(case_dir, "home", ".config"), "TMPDIR": os.path.join(case_dir, "tmp"),
        "PICTAVEL_REGISTRY_DIR": os.path.join(case_dir, "reg"), "PICTAVEL_CHROMIUM": "none",
        "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC",
    }
    args = [a.replace("{W}", work) for a in case.args]
    cwd = os.path.join(case_dir, case.cwd)
    argv = [os.path.join(side.bin, "pvlcli")] + args
    if any(step[0] == "rmdir-after-chdir" for step in after):
        # The current folder is removed under the program's feet.
        argv = ["/bin/sh", "-c", 'rmdir "$PWD" && exec "$@"', "sh"] + argv
    try:
        proc = subprocess.run(argv, cwd=cwd, env=env, input=case.stdin, capture_output=True, timeout=120)
        rc, out, err = proc.returncode, proc.stdout, proc.stderr
    except subprocess.TimeoutExpired as e:
        rc, out, err = "timeout", e.stdout or b"", e.stderr or b""
    # What was locked is opened again, so that it can be read and removed.
    for step in case.setup:
        if step[0] == "chmod" and os.path.lexists(os.path.join(work, step[1])):
            path = os.path.join(work, step[1])
            os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)

    def norm(data):
        for path, mark in ((case_dir, b"<CASE>"), (side.root, b"<SIDE>"), (side.scratch, b"<SCRATCH>")):
            data = data.replace(path.encode(), mark)
        for pattern, mark in TIME_PATTERNS:
            data = pattern.sub(mark, data)
        return data

    result = {"exit code": str(rc).encode(), "stdout": norm(out), "stderr": norm(err)}
    for sub in ("work", "tmp", "home"):
        base = os.path.join(case_dir, sub)
        for root, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(dirs + files):
                path = os.path.join(root, name)
                key = "file %s" % norm(os.path.relpath(path, case_dir).encode()).decode("utf-8", "replace")
                st = os.lstat(path)
                kind = ("link -> %s" % os.readlink(path) if stat.S_ISLNK(st.st_mode) else
                        "folder" if stat.S_ISDIR(st.st_mode) else
                        "fifo" if stat.S_ISFIFO(st.st_mode) else "file")
                data = b"%s mode %o" % (kind.encode(), stat.S_IMODE(st.st_mode))
                if kind == "file":
                    with open(path, "rb") as f:
                        content = f.read()
                    if name.lower().endswith((".txt", ".log", ".html", ".htm")):
                        content = norm(content)
                    else:
                        for pattern, mark in BINARY_TIME_PATTERNS:
                            content = pattern.sub(mark, content)
                    data += b"\n" + content
                result[key] = data
    result["registry"] = norm(registry_text(os.path.join(case_dir, "reg")))
    return case_dir, result


def registry_text(folder):
    lines = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".sqlite"):
            continue
        try:
            db = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, name), uri=True)
            for row in db.execute("SELECT key_fold, name, type, data FROM reg_values ORDER BY key_fold, fold"):
                lines.append("%s %s\\%s %s %r" % (name, row[0], row[1], row[2], bytes(row[3])))
            db.close()
        except sqlite3.Error as e:
            lines.append("%s unreadable: %s" % (name, e))
    return "\n".join(lines).encode()


def describe(key, old, new, limit=40):
    if old is None or new is None:
        return ["  %s: only in %s" % (key, "OLD" if new is None else "NEW")]
    if key.startswith("file ") and (b"\0" in old or b"\0" in new):
        first = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
        return ["  %s: bytes differ (OLD %d, NEW %d bytes; first at %d)" % (key, len(old), len(new), first)]
    lines = ["  %s:" % key]
    diff = difflib.unified_diff(old.decode("utf-8", "replace").splitlines(),
                                new.decode("utf-8", "replace").splitlines(), "OLD", "NEW", lineterm="", n=1)
    for n, line in enumerate(diff):
        if n >= limit:
            lines.append("    ...")
            break
        lines.append("    " + line)
    return lines


def compare_case(sides, case, index, fixtures, registry_template, keep):
    (old_dir, old), (new_dir, new) = (run_side(s, case, index, fixtures, registry_template) for s in sides)
    report = []
    for key in sorted(set(old) | set(new)):
        if old.get(key) != new.get(key):
            report += describe(key, old.get(key), new.get(key))
    if not keep and not report:
        for d in (old_dir, new_dir):
            shutil.rmtree(d, ignore_errors=True)
    return report


class SetupError(Exception):
    pass


def copy_bin(source, target):
    os.makedirs(target)
    for name in ("pvlcli", "libqlpvl.so", "pvlreg"):
        path = os.path.join(source, name)
        if os.path.exists(path):
            shutil.copy(os.path.realpath(path), os.path.join(target, name))
    if not os.path.exists(os.path.join(target, "pvlcli")) or not os.path.exists(os.path.join(target, "libqlpvl.so")):
        raise SetupError("%s holds no pvlcli with libqlpvl.so beside it" % source)


def main():
    parser = argparse.ArgumentParser(description="Compare two builds of pvlcli over the fixtures.")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("fixture_dirs", nargs="*")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--skip", default="")
    parser.add_argument("--show", type=int, default=5)
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()
    fixture_dirs = options.fixture_dirs or [os.path.join(REPO, "tests"), os.path.join(REPO, "samples")]
    for folder in fixture_dirs:
        if not os.path.isdir(folder):
            print("compare-pvlcli: no fixture folder %s" % folder, file=sys.stderr)
            return 2
    started = time.monotonic()

    scratch = tempfile.mkdtemp(prefix="pvlcli-compare-")
    try:
        sides = [Side("OLD", os.path.join(scratch, "old"), os.path.join(scratch, "old", "bin"), scratch),
                 Side("NEW", os.path.join(scratch, "new"), os.path.join(scratch, "new", "bin"), scratch)]
        copy_bin(options.old, sides[0].bin)
        copy_bin(options.new, sides[1].bin)
        tool_env = {"PATH": "/usr/bin:/bin", "HOME": scratch, "TMPDIR": scratch, "PICTAVEL_CHROMIUM": "none",
                    "PICTAVEL_REGISTRY_DIR": os.path.join(scratch, "registry"), "LANG": "C.UTF-8", "TZ": "UTC"}
        registry = os.path.join(scratch, "registry")
        os.makedirs(registry)
        # The product key that setup makes, where the engine keeps its last error.
        pvlreg = next((os.path.join(s.bin, "pvlreg") for s in sides if os.path.exists(os.path.join(s.bin, "pvlreg"))),
                      None)
        if pvlreg:
            run_quiet([pvlreg, "add", "HKCU\\Software\\Quenlor\\Pictavel"], scratch, tool_env)
        fixtures = os.path.join(scratch, "fixtures")
        given, good, broken = make_fixtures(fixtures, sides[0].bin, fixture_dirs, tool_env)

        cases = []
        # The given fixtures and one made here of each kind and depth run
        # every operation, the others fewer.
        full_kinds = set()
        for fixture in given + good + broken:
            kind = fixture.rsplit(".", 1)[-1].lower()
            if fixture in broken or kind in ("ps", "eps"):
                tier = "reduced"
            elif os.path.getsize(os.path.join(fixtures, fixture)) > 20000:  # a photograph: slow to turn
                tier = "medium"
            elif fixture in given:
                tier = "full"
            elif kind not in full_kinds or fixture in FULL_FIXTURES:
                tier = "full"
                full_kinds.add(kind)
            else:
                tier = "medium"
            cases += image_cases(fixture, tier)
        cases += general_cases(good)
        if options.only:
            cases = [c for c in cases if re.search(options.only, c.name)]
        if options.skip:
            cases = [c for c in cases if not re.search(options.skip, c.name)]
        if options.list:
            for c in cases:
                print(c.name)
            return 0

        differing = []
        # Processes, not threads: the comparing is Python work too.
        with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            futures = {pool.submit(compare_case, sides, c, i, fixtures, registry, options.keep): (i, c)
                       for i, c in enumerate(cases)}
            for future in concurrent.futures.as_completed(futures):
                index, case = futures[future]
                try:
                    report = future.result()
                except Exception as e:  # a case the script could not run counts as a difference
                    report = ["  the case could not be run: %r" % e]
                if report:
                    differing.append((index, case, report))
        differing.sort(key=lambda d: d[0])

        seconds = time.monotonic() - started
        print("compare-pvlcli: %d cases over %d fixtures (%d broken), %d with differences, %.0f s"
              % (len(cases), len(given) + len(good) + len(broken), len(broken), len(differing), seconds))
        if not differing:
            return 0
        for index, case, report in differing[:options.show]:
            print("\n== %s (c%05d)\n   pvlcli %s" % (case.name, index, " ".join(repr(a) for a in case.args)))
            print("\n".join(report))
        if len(differing) > options.show:
            print("\nFurther cases with differences:")
            for index, case, report in differing[options.show:options.show + 100]:
                print("  c%05d %s" % (index, case.name))
            if len(differing) > options.show + 100:
                print("  ... and %d more" % (len(differing) - options.show - 100))
        options.keep = True
        print("\nThe case folders of the differences are kept under %s/{old,new}/cases" % scratch)
        return 1
    finally:
        if not options.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SetupError as e:
        print("compare-pvlcli: %s" % e, file=sys.stderr)
        sys.exit(2)
