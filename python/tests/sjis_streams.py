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
