"""Random byte streams of Shift-JIS text that reach every rule of the stages."""
import random

# Each entry draws one unit of text. Together they cover every byte class the
# converter tells apart: ASCII letters, digits, commas, hyphens and other
# bytes, CR, LF and CR LF, half-width katakana with and without sound marks,
# 0xA0, full-width letters, digits and katakana, the marks, the long-vowel
# mark and the full-width minus, kanji and hiragana, the odd lead bytes 0x80
# and 0xFD-0xFF, lone lead bytes, NUL and the codes the rules below name.
_UNITS = [
    lambda r: bytes([r.choice(b"abcXYZ019")]),
    lambda r: b",",
    lambda r: b"-",
    lambda r: b" ",
    lambda r: bytes([r.choice(b"!#.;\t\x00\x7f")]),
    lambda r: b"\n",
    lambda r: b"\r\n",
    lambda r: b"\r",
    lambda r: bytes([r.randint(0xA1, 0xDF)]),
    lambda r: bytes([r.choice(b"\xb6\xc0\xca\xb3")]) + bytes([r.choice(b"\xde\xdf")]),
    lambda r: b"\xa0",
    lambda r: b"\x82" + bytes([r.choice([0x4F, 0x58, 0x60, 0x79, 0x81, 0x9A, 0xA0])]),
    lambda r: b"\x83" + bytes([r.randint(0x40, 0x96)]),
    lambda r: b"\x81" + bytes([r.choice([0x4A, 0x4B, 0x5B, 0x7C, 0x40, 0x41])]),
    lambda r: bytes([r.randint(0x88, 0x9F), r.randint(0x40, 0xFC)]),
    lambda r: bytes([r.randint(0xE0, 0xEA), r.randint(0x40, 0xFC)]),
    lambda r: bytes([r.choice(b"\x80\xfd\xfe\xff"), r.randint(0x20, 0xFF)]),
    lambda r: bytes([r.randint(0x81, 0x9F)]) + b"\n",
    lambda r: b"\x87" + bytes([r.choice([0x40, 0x41, 0x54, 0x60])]),
    lambda r: b"\x86" + bytes([r.choice([0xA2, 0xA3, 0x50])]),
]

# Rules that replace with ASCII, with katakana, with a mark, with bytes that
# the one-pass path cannot take, and that delete; one names a whole lead byte.
RULES = (
    b"/\x87\x40/(1)/\r\n"
    b"/\x87\x41/\x83\x4a/\r\n"
    b"/\x87\x54/\x81\x4a/\r\n"
    b"/\x87\x60/\x80A\xfd/\r\n"
    b"/\x81\x40/ /\r\n"
    b"/\x81\x41/,/\r\n"
    b"/\x86//\r\n"
)


def random_stream(rng: random.Random, units: int, ctrl_z: bool = False) -> bytes:
    """About `units` random units of text; now and then a line longer than a piece."""
    parts = []
    for _ in range(units):
        if rng.random() < 0.002:
            parts.append(bytes([rng.choice(b"a\x83\xb1")]) * rng.randint(1000, 3000))
        parts.append(rng.choice(_UNITS)(rng))
    if ctrl_z:
        parts.insert(rng.randrange(len(parts) + 1), b"\x1a")
    return b"".join(parts)


# The rules above less the one whose replacement CP932 cannot decode, for
# UTF-8 text: every other replacement has a UTF-8 form.
UTF8_RULES = b"".join(line + b"\r\n" for line in RULES.split(b"\r\n")
                      if line and not line.startswith(b"/\x87\x60/"))

# Units of UTF-8 text: the same classes as above where CP932 has them, and
# characters it lacks, which pass unchanged (é, an emoji, a BOM, U+2212 and
# U+301C, which CP932 reads as U+FF0D and U+FF5E).
_TEXT_UNITS = [
    lambda r: r.choice("abcXYZ019"),
    lambda r: ",",
    lambda r: "-",
    lambda r: r.choice(" !#.;\t\x00"),
    lambda r: "\n",
    lambda r: "\r\n",
    lambda r: "\r",
    lambda r: chr(r.randint(0xFF61, 0xFF9F)),
    lambda r: r.choice("ｶﾀﾊｳ") + r.choice("ﾞﾟ"),
    lambda r: chr(r.choice([0xFF21, 0xFF3A, 0xFF41, 0xFF5A, 0xFF10, 0xFF19])),
    lambda r: chr(r.randint(0x30A1, 0x30F6)),
    lambda r: r.choice("\u309b\u309c\u30fc\uff0d\u2212\u301c\uff5e\u3000\u3001"),
    lambda r: r.choice("漢字説明のはひ"),
    lambda r: r.choice("①②Ⅰ"),
    lambda r: r.choice("é😀\ufeffΩ\u00a0"),
]


def random_text(rng: random.Random, units: int, ctrl_z: bool = False,
                long_lines: bool = True) -> str:
    """About `units` random units of text; now and then a long line."""
    parts = []
    for _ in range(units):
        if long_lines and rng.random() < 0.002:
            parts.append(rng.choice("aア") * rng.randint(1000, 3000))
        parts.append(rng.choice(_TEXT_UNITS)(rng))
    if ctrl_z:
        parts.insert(rng.randrange(len(parts) + 1), "\x1a")
    return "".join(parts)
