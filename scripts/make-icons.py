#!/usr/bin/env python3
"""Writes the desktop program's pictures as SVG files under app/resources/.

The shared image list (52 pictures of 16 x 16 whose indices are fixed: row
states, one picture per format, command pictures), the window skin (title
strip parts, borders, the three title-bar images in normal, hover and pressed
form), the program's icon, the splash picture and the About window's picture. Everything is drawn here so
that the whole set keeps one palette and one grid; run it again after a change
and commit the result:

    python3 scripts/make-icons.py
"""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources")

# One palette for everything.
BLUE = "#2D7DD2"
BLUE_DARK = "#1E5FA8"
GREEN = "#2E9E5B"
RED = "#D64545"
AMBER = "#E8A33D"
AMBER_DARK = "#C9821E"
SLATE = "#4A5A6A"
GREY = "#8C99A6"
GREY_LIGHT = "#D5DCE3"
PAPER = "#FFFFFF"
NAVY = "#1F3D63"
NAVY_DARK = "#172F4D"
TEAL = "#1FA2A0"

# ---------------------------------------------------------------------------
# A 3 x 5 pixel font: small enough for three letters in 16 pixels and, being
# drawn on whole pixels, sharp at the size the list shows.
GLYPHS = {
    "A": ["010", "101", "111", "101", "101"],
    "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"],
    "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"],
    "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"],
    "I": ["111", "010", "010", "010", "111"],
    "J": ["001", "001", "001", "101", "010"],
    "M": ["101", "111", "111", "101", "101"],
    "N": ["110", "101", "101", "101", "101"],
    "O": ["010", "101", "101", "101", "010"],
    "P": ["110", "101", "110", "100", "100"],
    "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"],
    "T": ["111", "010", "010", "010", "010"],
    "W": ["101", "101", "101", "111", "101"],
    "X": ["101", "101", "010", "101", "101"],
    "2": ["110", "001", "010", "100", "111"],
}


def pixel_text(text, x, y, colour):
    """Rectangles of the pixel font, one path for the whole text."""
    parts = []
    for i, ch in enumerate(text):
        rows = GLYPHS[ch]
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit == "1":
                    parts.append(f"M{x + i * 4 + c} {y + r}h1v1h-1z")
    return f'<path fill="{colour}" d="{"".join(parts)}"/>'


def svg(width, height, body, defs=""):
    head = f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="0 0 {width} {height}">'
    if defs:
        head += f"<defs>{defs}</defs>"
    return head + body + "</svg>\n"


def icon(body, defs=""):
    return svg(16, 16, body, defs)


# ---------------------------------------------------------------------------
# Format pictures: a page with a folded corner and a coloured label band
# carrying the format's letters.
FORMATS = {
    1: ("bmp", "BMP", "#3B7DD8"),
    2: ("jpg", "JPG", "#E07B39"),
    3: ("gif", "GIF", "#9B59B6"),
    4: ("wmf", "WMF", "#16A085"),
    5: ("emf", "EMF", "#0E7C69"),
    6: ("png", "PNG", "#27AE60"),
    7: ("pcx", "PCX", "#8E6E53"),
    8: ("tga", "TGA", "#C0392B"),
    9: ("tif", "TIF", "#3F51B5"),
    10: ("ico", "ICO", "#D4A017"),
    11: ("jp2", "JP2", "#D35400"),
    12: ("jng", "JNG", "#AF601A"),
    13: ("mng", "MNG", "#7D3C98"),
    14: ("wbmp", "WAP", "#34495E"),
    43: ("psd", "PSD", "#1F6FB2"),
    44: ("pdf", "PDF", "#C62828"),
    45: ("pbm", "PBM", "#5D6D7E"),
    46: ("pgm", "PGM", "#707B7C"),
    47: ("pnm", "PNM", "#566573"),
    48: ("ppm", "PPM", "#A04000"),
    49: ("pcd", "PCD", "#B03A2E"),
    50: ("xbm", "XBM", "#4A235A"),
    51: ("xpm", "XPM", "#6C3483"),
}


def format_icon(letters, colour):
    page = (f'<path d="M2.5 0.5h7l4 4v11h-11z" fill="{PAPER}" stroke="{GREY}"/>'
            f'<path d="M9.5 0.5v4h4" fill="{GREY_LIGHT}" stroke="{GREY}" stroke-linejoin="round"/>')
    band = f'<rect x="0" y="7" width="16" height="7" rx="1.5" fill="{colour}"/>'
    return icon(page + band + pixel_text(letters, 3 if len(letters) == 3 else 1, 8, PAPER))


# ---------------------------------------------------------------------------
# Round state pictures: a filled disc with a white sign.
def disc(colour, sign):
    return icon(f'<circle cx="8" cy="8" r="7.5" fill="{colour}"/>' + sign)


WHITE_STROKE = 'fill="none" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'

STATE_WAITING = disc(BLUE, f'<path d="M8 4v7M5 8.5l3 3 3-3" {WHITE_STROKE}/>')
STATE_CONVERTING = disc(BLUE, f'<path d="M4 8h7M8.5 5l3 3-3 3" {WHITE_STROKE}/>')
STATE_DONE = disc(GREEN, f'<path d="M4.5 8.2l2.4 2.4 4.6-4.8" {WHITE_STROKE}/>')
STATE_FAILED = disc(RED, f'<path d="M5.5 5.5l5 5M10.5 5.5l-5 5" {WHITE_STROKE}/>')
STATE_UNKNOWN = icon(f'<circle cx="8" cy="8" r="7" fill="{GREY_LIGHT}" stroke="{GREY}"/>'
                     f'<path d="M5 8h6" fill="none" stroke="{GREY}" stroke-width="2" stroke-linecap="round"/>')


# ---------------------------------------------------------------------------
# Command pictures.
def page(x=2.5, extra=""):
    return (f'<path d="M{x} 0.5h7l4 4v11h-11z" fill="{PAPER}" stroke="{GREY}"/>'
            f'<path d="M{x + 7} 0.5v4h4" fill="{GREY_LIGHT}" stroke="{GREY}" stroke-linejoin="round"/>' + extra)


def list_rows(states):
    """Three list rows with a check box each; states say which are ticked."""
    body = f'<rect x="0.5" y="0.5" width="15" height="15" rx="2" fill="{PAPER}" stroke="{GREY}"/>'
    for i, ticked in enumerate(states):
        y = 2 + i * 4.5
        if ticked:
            body += f'<rect x="2" y="{y}" width="12" height="3.5" rx="1" fill="#CFE2F8"/>'
            body += f'<rect x="3" y="{y + 0.5}" width="2.5" height="2.5" rx="0.5" fill="{BLUE}"/>'
        else:
            body += f'<rect x="3.5" y="{y + 1}" width="2" height="2" rx="0.5" fill="none" stroke="{GREY}" stroke-width="0.8"/>'
        body += f'<rect x="7" y="{y + 1.25}" width="6" height="1" fill="{SLATE if ticked else GREY}"/>'
    return icon(body)


APP_GRADIENT = (f'<linearGradient id="app" x1="0" y1="0" x2="1" y2="1">'
                f'<stop offset="0" stop-color="#3A8FE0"/><stop offset="1" stop-color="{TEAL}"/></linearGradient>')


def app_mark(size):
    """The program's mark: a picture frame on a blue-to-teal tile with a
    conversion arrow, scaled from a 16-unit design."""
    s = size / 16
    body = (f'<g transform="scale({s})">'
            f'<rect x="0.5" y="0.5" width="15" height="15" rx="3.5" fill="url(#app)"/>'
            f'<rect x="3" y="3.5" width="10" height="8" rx="1" fill="none" stroke="#FFFFFF" stroke-width="1.2"/>'
            f'<path d="M3.6 10.9l2.8-3.4 2 2.2 1.4-1.4 2.6 2.6z" fill="#FFFFFF"/>'
            f'<circle cx="10.3" cy="5.9" r="1" fill="#FFFFFF"/>'
            f'<path d="M5 13.6h6.5M10 12.2l1.6 1.4-1.6 1.4" fill="none" stroke="#FFFFFF" stroke-width="1" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'</g>')
    return body


COMMANDS = {
    0: ("convert-to", icon(
        f'<path d="M2 5.5h9" fill="none" stroke="{BLUE}" stroke-width="2" stroke-linecap="round"/>'
        f'<path d="M9.5 2l4 3.5-4 3.5z" fill="{BLUE}"/>'
        f'<path d="M14 11.5h-9" fill="none" stroke="{TEAL}" stroke-width="2" stroke-linecap="round"/>'
        f'<path d="M6.5 8l-4 3.5 4 3.5z" fill="{TEAL}"/>')),
    15: ("new", icon(page(1.5) +
        f'<circle cx="12" cy="12" r="3.8" fill="{GREEN}"/>'
        f'<path d="M12 10v4M10 12h4" fill="none" stroke="#FFFFFF" stroke-width="1.5" stroke-linecap="round"/>')),
    16: ("load", icon(
        f'<path d="M0.5 3.5a1 1 0 0 1 1-1h4l1.5 1.5h6a1 1 0 0 1 1 1v9h-13.5z" fill="{AMBER_DARK}"/>'
        f'<path d="M3 7h12.5l-2.5 7.5h-12.5z" fill="{AMBER}"/>'
        f'<path d="M8 12.5v-4M6.3 10.2l1.7-1.7 1.7 1.7" fill="none" stroke="#FFFFFF" stroke-width="1.2" '
        f'stroke-linecap="round" stroke-linejoin="round"/>')),
    17: ("save", icon(
        f'<path d="M1.5 1.5h10.5l2.5 2.5v10.5h-13z" fill="{BLUE}" stroke="{BLUE_DARK}" stroke-linejoin="round"/>'
        f'<rect x="4" y="1.5" width="7" height="4.5" fill="#E8F1FB"/>'
        f'<rect x="8.5" y="2.5" width="1.5" height="2.5" fill="{BLUE_DARK}"/>'
        f'<rect x="3.5" y="9" width="9" height="5.5" rx="0.5" fill="#FFFFFF"/>'
        f'<path d="M5 11h6M5 13h4" stroke="{GREY}" stroke-width="0.8"/>')),
    18: ("exit", icon(
        f'<path d="M1.5 1.5h8v13h-8z" fill="{GREY_LIGHT}" stroke="{SLATE}"/>'
        f'<path d="M1.5 1.5l5 2v12.5l-5-1.5z" fill="{SLATE}"/>'
        f'<path d="M9 8h6M12.5 5.5l2.5 2.5-2.5 2.5" fill="none" stroke="{RED}" stroke-width="1.6" '
        f'stroke-linecap="round" stroke-linejoin="round"/>')),
    20: ("clear", icon(
        f'<g transform="rotate(-45 8 8)">'
        f'<rect x="1.5" y="5" width="13" height="6.5" rx="1.5" fill="#F08FA0" stroke="#C2566A"/>'
        f'<rect x="9" y="5" width="5.5" height="6.5" rx="1.5" fill="{GREY_LIGHT}" stroke="{GREY}"/></g>'
        f'<path d="M7 15.5h8.5" stroke="{GREY}" stroke-width="1"/>')),
    21: ("select-all", list_rows([True, True, True])),
    22: ("unselect-all", list_rows([False, False, False])),
    23: ("invert", list_rows([True, False, True])),
    24: ("preview", icon(
        f'<path d="M0.8 8c2-3.6 4.4-5.3 7.2-5.3s5.2 1.7 7.2 5.3c-2 3.6-4.4 5.3-7.2 5.3s-5.2-1.7-7.2-5.3z" '
        f'fill="#FFFFFF" stroke="{SLATE}" stroke-width="1.2"/>'
        f'<circle cx="8" cy="8" r="3.2" fill="{BLUE}"/><circle cx="8" cy="8" r="1.4" fill="{NAVY_DARK}"/>'
        f'<circle cx="9.1" cy="6.9" r="0.7" fill="#FFFFFF"/>')),
    25: ("image-list", icon(
        f'<rect x="3.5" y="1.5" width="12" height="9" rx="1" fill="{GREY_LIGHT}" stroke="{GREY}"/>'
        f'<rect x="0.5" y="4.5" width="12" height="10" rx="1" fill="#FFFFFF" stroke="{SLATE}"/>'
        f'<path d="M2 13l3-4 2.2 2.5 1.5-1.5 2.3 3z" fill="{GREEN}"/>'
        f'<circle cx="9" cy="7.3" r="1.2" fill="{AMBER}"/>')),
    26: ("options", icon(
        f'<path d="M6.7 0.8h2.6l0.4 2 1.3 0.6 1.7-1.2 1.8 1.8-1.2 1.7 0.6 1.3 2 0.4v2.6l-2 0.4-0.6 1.3 1.2 1.7'
        f'-1.8 1.8-1.7-1.2-1.3 0.6-0.4 2h-2.6l-0.4-2-1.3-0.6-1.7 1.2-1.8-1.8 1.2-1.7-0.6-1.3-2-0.4v-2.6l2-0.4'
        f' 0.6-1.3-1.2-1.7 1.8-1.8 1.7 1.2 1.3-0.6z" fill="{SLATE}"/>'
        f'<circle cx="8" cy="8" r="2.4" fill="#FFFFFF"/>')),
    27: ("convert", disc(GREEN, '<path d="M6.2 4.6v6.8l5.4-3.4z" fill="#FFFFFF"/>')),
    28: ("stop", icon(f'<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="{RED}"/>'
                      f'<rect x="5" y="5" width="6" height="6" rx="1" fill="#FFFFFF"/>')),
    29: ("help", disc(BLUE,
        f'<path d="M5.8 6.2a2.3 2.3 0 1 1 3.2 2.1c-0.7 0.3-1 0.8-1 1.5v0.4" {WHITE_STROKE}/>'
        f'<circle cx="8" cy="12.3" r="1.1" fill="#FFFFFF"/>')),
    30: ("email", icon(
        f'<rect x="0.5" y="2.5" width="15" height="11" rx="1.5" fill="#FFFFFF" stroke="{BLUE}"/>'
        f'<path d="M1 3.5l7 5.5 7-5.5" fill="none" stroke="{BLUE}" stroke-width="1.2" stroke-linejoin="round"/>')),
    32: ("web", icon(
        f'<circle cx="8" cy="8" r="7" fill="#E3F1FB" stroke="{BLUE}"/>'
        f'<ellipse cx="8" cy="8" rx="3" ry="7" fill="none" stroke="{BLUE}"/>'
        f'<path d="M1 8h14M2.2 4.5h11.6M2.2 11.5h11.6" stroke="{BLUE}" stroke-width="0.8"/>')),
    33: ("global-options", icon(
        f'<path d="M0.5 3a1 1 0 0 1 1-1h4.5l1.5 1.5h7a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-13a1 1 0 0 1-1-1z" '
        f'fill="{BLUE}"/>'
        f'<rect x="0.5" y="5.5" width="15" height="9" rx="1" fill="#5A9BE0"/>'
        f'<path d="M4.5 10h7M9 7.5l2.5 2.5-2.5 2.5" fill="none" stroke="#FFFFFF" stroke-width="1.4" '
        f'stroke-linecap="round" stroke-linejoin="round"/>')),
    34: ("about", disc(BLUE,
        '<circle cx="8" cy="4.6" r="1.1" fill="#FFFFFF"/>'
        '<path d="M8 7.3v4.8" fill="none" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>')),
    37: ("preview-shell", icon(
        f'<rect x="0.5" y="2.5" width="12" height="12" rx="1.5" fill="#FFFFFF" stroke="{SLATE}"/>'
        f'<rect x="0.5" y="2.5" width="12" height="3" rx="1" fill="{SLATE}"/>'
        f'<path d="M7 10l7.5-7.5M10 1.5h5v5" fill="none" stroke="{BLUE}" stroke-width="1.6" '
        f'stroke-linecap="round" stroke-linejoin="round"/>')),
    38: ("preview-local", icon(
        f'<circle cx="6.5" cy="6.5" r="5" fill="#E3F1FB" stroke="{SLATE}" stroke-width="1.4"/>'
        f'<path d="M10.3 10.3l4.5 4.5" stroke="{SLATE}" stroke-width="2.4" stroke-linecap="round"/>'
        f'<path d="M4 8.5l1.8-2.2 1.3 1.4 1-1 1.4 1.8" fill="none" stroke="{GREEN}" stroke-width="1"/>')),
    39: ("support", icon(
        f'<circle cx="8" cy="8" r="7" fill="{RED}"/><circle cx="8" cy="8" r="3.2" fill="#FFFFFF"/>'
        f'<path d="M8 1v3.8M8 11.2v3.8M1 8h3.8M11.2 8h3.8" stroke="#FFFFFF" stroke-width="2.6"/>'
        f'<circle cx="8" cy="8" r="3.2" fill="none" stroke="{RED}" stroke-width="0.6"/>')),
    40: ("sales", icon(
        f'<path d="M0.8 1.8h2.4l2 8.4h8l1.8-6h-11" fill="none" stroke="{SLATE}" stroke-width="1.4" '
        f'stroke-linecap="round" stroke-linejoin="round"/>'
        f'<path d="M4.6 5.4h9.6l-1.3 3.8h-7.4z" fill="{AMBER}"/>'
        f'<circle cx="6" cy="13.5" r="1.5" fill="{SLATE}"/><circle cx="12" cy="13.5" r="1.5" fill="{SLATE}"/>')),
    41: ("web-rastiva", icon(app_mark(16), APP_GRADIENT)),
    42: ("web-lumivo", icon(
        f'<circle cx="8" cy="6.5" r="5" fill="#FFD54F" stroke="{AMBER_DARK}"/>'
        f'<path d="M6 11h4v2.5h-4z" fill="{GREY}"/><path d="M6.5 14.5h3" stroke="{SLATE}" stroke-width="1.2"/>'
        f'<path d="M6.5 8.5l1.5-3 1.5 3" fill="none" stroke="{AMBER_DARK}" stroke-width="0.9"/>')),
}

STATES = {
    19: ("failed", STATE_FAILED),
    31: ("done", STATE_DONE),
    35: ("waiting", STATE_WAITING),
    36: ("converting", STATE_CONVERTING),
}


# ---------------------------------------------------------------------------
# The skin of the borderless windows.
TITLE_GRADIENT = ('<linearGradient id="strip" x1="0" y1="0" x2="0" y2="1">'
                  f'<stop offset="0" stop-color="#2C5283"/><stop offset="1" stop-color="{NAVY}"/></linearGradient>')


def title_part(width, extra="", defs=""):
    body = (f'<rect width="{width}" height="29" fill="url(#strip)"/>'
            f'<rect width="{width}" height="1" fill="#4C76A8"/>'
            f'<rect y="28" width="{width}" height="1" fill="{NAVY_DARK}"/>' + extra)
    return svg(width, 29, body, TITLE_GRADIENT + defs)


TITLE_LEFT = title_part(
    185,
    f'<g transform="translate(8 5.5)">{app_mark(18)}</g>'
    '<text x="33" y="19.5" font-family="DejaVu Sans" font-size="13" font-weight="bold" fill="#FFFFFF" '
    'letter-spacing="0.3">Rastiva</text>',
    APP_GRADIENT)
TITLE_MIDDLE = title_part(8)
TITLE_RIGHT = title_part(61)


def border(width, height):
    return svg(width, height, f'<rect width="{width}" height="{height}" fill="{NAVY}"/>')


def title_button(glyph, state, danger=False):
    back = {
        "normal": "",
        "hover": f'<rect width="14" height="14" rx="3" fill="{"#E04848" if danger else "#FFFFFF"}" '
                 f'fill-opacity="{1 if danger else 0.22}"/>',
        "pressed": f'<rect width="14" height="14" rx="3" fill="{"#B53030" if danger else "#000000"}" '
                   f'fill-opacity="{1 if danger else 0.3}"/>',
    }[state]
    opacity = "0.8" if state == "normal" else "1"
    return svg(14, 14, back + f'<g fill="none" stroke="#FFFFFF" stroke-opacity="{opacity}" stroke-width="1.4" '
                              f'stroke-linecap="round">{glyph}</g>')


BUTTON_GLYPHS = {
    "min": ('<path d="M4 9.5h6"/>', False),
    "max": ('<rect x="4" y="4" width="6" height="6" rx="0.5"/>', False),
    "close": ('<path d="M4.2 4.2l5.6 5.6M9.8 4.2l-5.6 5.6"/>', True),
}


# ---------------------------------------------------------------------------
# The splash picture, 462 x 262.
def splash():
    chips = ""
    names = ["BMP", "JPG", "GIF", "PNG", "TIF", "TGA", "PCX", "ICO", "WMF", "JP2"]
    colours = [FORMATS[c][2] for c in (1, 2, 3, 6, 9, 8, 7, 10, 4, 11)]
    for i, (name, colour) in enumerate(zip(names, colours)):
        x = 32 + i * 40
        chips += (f'<rect x="{x}" y="178" width="34" height="18" rx="4" fill="{colour}"/>'
                  f'<text x="{x + 17}" y="191" text-anchor="middle" font-family="DejaVu Sans" font-size="10" '
                  f'font-weight="bold" fill="#FFFFFF">{name}</text>')
    defs = (APP_GRADIENT +
            '<linearGradient id="sky" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="#24508A"/><stop offset="1" stop-color="#167C86"/></linearGradient>')
    body = (
        '<rect width="462" height="262" fill="#FFFFFF"/>'
        '<rect width="462" height="150" fill="url(#sky)"/>'
        '<path d="M0 150L120 70 190 118 250 80 330 135 400 95 462 128V150z" fill="#FFFFFF" fill-opacity="0.10"/>'
        '<circle cx="392" cy="48" r="20" fill="#FFFFFF" fill-opacity="0.14"/>'
        f'<g transform="translate(32 40)">{app_mark(64)}</g>'
        '<text x="112" y="80" font-family="DejaVu Sans" font-size="38" font-weight="bold" fill="#FFFFFF">Rastiva</text>'
        '<text x="114" y="104" font-family="DejaVu Sans" font-size="13" fill="#FFFFFF" fill-opacity="0.85">'
        'Batch image converter</text>'
        + chips +
        '<rect x="32" y="216" width="398" height="1" fill="#E3E8EE"/>'
        '<text x="32" y="242" font-family="DejaVu Sans" font-size="10" fill="#7A8794">'
        'Reads more than forty formats, writes fifteen</text>'
        '<rect x="0.5" y="0.5" width="461" height="261" fill="none" stroke="#B8C2CC"/>')
    return svg(462, 262, body, defs)


# ---------------------------------------------------------------------------
# The About window's tall picture, 118 x 268.
def about_picture():
    defs = (APP_GRADIENT +
            '<linearGradient id="tall" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#24508A"/><stop offset="1" stop-color="#167C86"/></linearGradient>')
    chips = ""
    names = ["BMP", "JPG", "GIF", "PNG", "TIF", "TGA", "PCX"]
    colours = [FORMATS[c][2] for c in (1, 2, 3, 6, 9, 8, 7)]
    for i, (name, colour) in enumerate(zip(names, colours)):
        y = 112 + i * 21
        chips += (f'<rect x="27" y="{y}" width="64" height="16" rx="4" fill="{colour}"/>'
                  f'<text x="59" y="{y + 12}" text-anchor="middle" font-family="DejaVu Sans" font-size="10" '
                  f'font-weight="bold" fill="#FFFFFF">{name}</text>')
    body = (
        '<rect width="118" height="268" fill="url(#tall)"/>'
        '<path d="M0 268V200L40 170 70 195 118 160V268z" fill="#FFFFFF" fill-opacity="0.10"/>'
        f'<g transform="translate(27 22)">{app_mark(64)}</g>'
        + chips)
    return svg(118, 268, body, defs)


# ---------------------------------------------------------------------------
def write(relative, text, written):
    path = os.path.join(ROOT, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    written.append(relative)


def main():
    written = []
    pictures = {}
    for code, (name, letters, colour) in FORMATS.items():
        pictures[code] = (f"format-{name}", format_icon(letters, colour))
    for code, (name, text) in STATES.items():
        pictures[code] = (f"state-{name}", text)
    pictures.update(COMMANDS)
    missing = sorted(set(range(52)) - set(pictures))
    if missing:
        sys.exit(f"image list pictures missing: {missing}")
    for index, (name, text) in sorted(pictures.items()):
        write(f"imagelist/{index:02d}-{name}.svg", text, written)
    write("imagelist/unknown-state.svg", STATE_UNKNOWN, written)

    write("skin/title-left.svg", TITLE_LEFT, written)
    write("skin/title-middle.svg", TITLE_MIDDLE, written)
    write("skin/title-right.svg", TITLE_RIGHT, written)
    write("skin/border-left.svg", border(3, 8), written)
    write("skin/border-right.svg", border(3, 8), written)
    write("skin/border-bottom.svg", border(8, 3), written)
    for name, (glyph, danger) in BUTTON_GLYPHS.items():
        for state in ("normal", "hover", "pressed"):
            write(f"skin/{name}-{state}.svg", title_button(glyph, state, danger), written)

    write("rastiva.svg", svg(64, 64, app_mark(64), APP_GRADIENT), written)
    write("splash.svg", splash(), written)
    write("about.svg", about_picture(), written)

    qrc = ['<!DOCTYPE RCC><RCC version="1.0">', "<qresource>"]
    qrc += [f"  <file>{name}</file>" for name in sorted(written)]
    qrc += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(ROOT, "resources.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(qrc))
    print(f"wrote {len(written)} pictures and resources.qrc under {os.path.normpath(ROOT)}")


if __name__ == "__main__":
    main()
