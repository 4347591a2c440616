#!/usr/bin/env python3
"""Writes dsr_color_tables.cpp: the 256-entry colour maps of DSR ultrasound
images, one table per map, from their anchor colours, rules and priorities.

Levels between two anchor rows lie on the straight line between them,
rounded to the nearest level.  Run from this folder:
    python3 make_dsr_color_tables.py > dsr_color_tables.cpp
"""

import math

BLACK = (0, 0, 0)


def lerp(a, b, f):
    return tuple(int(math.floor(x + (y - x) * f + 0.5)) for x, y in zip(a, b))


def ramp(rows, first, last):
    """Colours of entries first..last from anchor rows {entry: colour}."""
    keys = sorted(rows)
    assert keys[0] == first and keys[-1] == last
    out = {}
    for a, b in zip(keys, keys[1:]):
        for i in range(a, b + 1):
            out[i] = lerp(rows[a], rows[b], (i - a) / (b - a))
    return out


def swap_rb(c):
    return (c[2], c[1], c[0])


# ---------------------------------------------------------------- priorities
BIPOLAR_PRIO = [(1, 5, 15), (6, 14, 31), (15, 23, 47), (24, 32, 63), (33, 51, 79), (52, 60, 95), (61, 69, 111),
                (70, 78, 127), (79, 87, 143), (88, 106, 159), (107, 115, 175), (116, 124, 191)]


def bipolar_priority(i):
    if i in (0, 128):
        return 0
    d = 128 - i if i < 128 else i - 128
    if d >= 125:
        return 199 if i < 128 else 191
    for lo, hi, p in BIPOLAR_PRIO:
        if lo <= d <= hi:
            return p
    raise ValueError(i)


GROUP_PRIO = {1: (15, 20), 2: (31, 40), 3: (47, 50), 4: (63, 70), 5: (79, 80), 6: (79, 80), 7: (95, 100),
              8: (111, 120), 9: (127, 130), 10: (143, 150), 11: (159, 160), 12: (159, 160), 13: (175, 180),
              14: (191, 200)}


def grouped_priority(g, kind):
    """kind: 'sixteen' for maps 1, 2, 8; 'map3'; 'tens' for the default map."""
    if g in (0, 16):
        return 0
    d = 16 - g if g < 16 else g - 16
    if d == 15:
        if kind == 'tens':
            return 200
        if g == 1:
            return 199
        return 199 if kind == 'map3' else 191
    return GROUP_PRIO[d][1 if kind == 'tens' else 0]


RAMP_PRIO = [(0, 3, 0, 0), (4, 13, 15, 20), (14, 31, 31, 40), (32, 49, 47, 50), (50, 67, 63, 70), (68, 104, 79, 80),
             (105, 122, 95, 100), (123, 141, 111, 120), (142, 159, 127, 130), (160, 177, 143, 150),
             (178, 214, 159, 160), (215, 232, 175, 180), (233, 255, 191, 200)]


def ramp_priority(i, tens):
    for lo, hi, p, q in RAMP_PRIO:
        if lo <= i <= hi:
            return q if tens else p
    raise ValueError(i)


# ------------------------------------------------------------- bipolar maps
def bipolar(neg, pos, prio=True):
    colours = {0: BLACK, 128: BLACK}
    colours.update(neg)
    colours.update(pos)
    return [(colours[i] + ((bipolar_priority(i) if prio else 0),)) for i in range(256)]


MAP0_NEG = ramp({1: (0, 240, 251), 23: (0, 150, 221), 44: (0, 88, 190), 71: (0, 35, 148), 100: (0, 7, 99),
                 127: (0, 3, 51)}, 1, 127)
MAP0_POS = ramp({129: (9, 3, 0), 163: (90, 11, 0), 189: (145, 42, 0), 213: (188, 91, 0), 235: (223, 157, 0),
                 255: (251, 240, 0)}, 129, 255)
MAP7_NEG = ramp({1: (235, 253, 250), 22: (154, 226, 251), 45: (85, 171, 237), 75: (29, 84, 197), 99: (10, 29, 148),
                 118: (13, 10, 97), 127: (20, 11, 70)}, 1, 127)
MAP7_POS = {256 - k: swap_rb(c) for k, c in MAP7_NEG.items()}
MAP9_NEG = ramp({1: (75, 147, 85), 24: (24, 126, 84), 45: (5, 102, 91), 79: (7, 56, 95), 102: (15, 28, 77),
                 123: (19, 6, 34), 127: (18, 3, 23)}, 1, 127)

BIPOLAR = {
    0: (MAP0_NEG, MAP0_POS),
    7: (MAP7_NEG, MAP7_POS),
    9: (MAP9_NEG, MAP0_POS),
    10: (ramp({1: (78, 182, 227), 34: (59, 133, 169), 127: (9, 3, 61)}, 1, 127),
         ramp({129: (105, 0, 0), 155: (151, 5, 4), 169: (181, 15, 6), 207: (219, 71, 18), 227: (233, 120, 37),
               250: (249, 226, 69), 255: (253, 234, 77)}, 129, 255)),
    11: (ramp({1: (2, 173, 123), 71: (58, 68, 133), 83: (57, 53, 128), 127: (8, 6, 91)}, 1, 127),
         ramp({129: (77, 14, 17), 163: (167, 36, 34), 255: (252, 143, 60)}, 129, 255)),
    12: (ramp({1: (106, 230, 249), 21: (40, 149, 222), 31: (3, 107, 209), 59: (0, 18, 155), 68: (0, 4, 137),
               116: (0, 0, 45), 127: (0, 0, 27)}, 1, 127),
         ramp({129: (53, 0, 0), 176: (134, 1, 0), 194: (164, 33, 0), 217: (206, 110, 0), 245: (240, 220, 0),
               255: (252, 249, 0)}, 129, 255)),
    16: (ramp({1: (61, 118, 232), 127: (11, 8, 42)}, 1, 127),
         ramp({129: (68, 0, 20), 193: (162, 16, 48), 237: (226, 43, 72), 252: (249, 68, 91), 255: (253, 77, 95)},
              129, 255)),
    19: (ramp({1: (175, 227, 250), 16: (122, 187, 252), 38: (69, 129, 243), 63: (32, 72, 217), 91: (14, 31, 166),
               120: (14, 9, 92), 127: (20, 10, 70)}, 1, 127),
         ramp({129: (70, 13, 1), 158: (150, 24, 7), 187: (207, 73, 33), 219: (244, 157, 82), 240: (252, 221, 131),
               251: (251, 247, 173), 255: (250, 253, 199)}, 129, 255)),
    23: ({k: MAP0_POS[256 - k] for k in range(1, 128)}, MAP0_POS),
}


# ------------------------------------------------------------- grouped maps
def group_row(a, b):
    return [lerp(a, b, v / 7) for v in range(8)]


def grouped_colours(g1, tells):
    """Colours by group and step: group 1 given whole, the telling groups
    8, 15, 17, 24, 31 by step 0 and step 7, the groups between them by step."""
    rows = {1: g1}
    for g, (a, b) in tells.items():
        rows[g] = group_row(a, b)
    for lo, hi in ((1, 8), (8, 15), (17, 24), (24, 31)):
        for g in range(lo + 1, hi):
            rows[g] = [lerp(rows[lo][v], rows[hi][v], (g - lo) / (hi - lo)) for v in range(8)]
    return rows


def grouped(rows, kind, low_copy):
    """low_copy: entries 1..7 copy entry 8; else group 0 is black."""
    out = []
    for i in range(256):
        g, v = divmod(i, 8)
        if g == 16 or i == 0 or (g == 0 and not low_copy):
            out.append(BLACK + (0,))
        elif g == 0:
            out.append(rows[1][0] + ((grouped_priority(1, kind) if kind else 0),))
        else:
            out.append(rows[g][v] + ((grouped_priority(g, kind) if kind else 0),))
    return out


GROUPED = {
    1: grouped_colours(
        [(22, 75, 218), (23, 108, 214), (24, 133, 202), (26, 160, 182), (28, 196, 154), (29, 225, 118), (31, 231, 74),
         (32, 238, 22)],
        {8: ((11, 43, 128), (17, 163, 26)), 15: ((2, 7, 24), (2, 17, 18)), 17: ((8, 0, 1), (8, 17, 1)),
         24: ((130, 11, 31), (143, 163, 36)), 31: ((215, 20, 53), (226, 238, 62))}),
    2: grouped_colours(
        [(2, 43, 255), (2, 71, 223), (2, 99, 190), (2, 128, 158), (2, 156, 125), (2, 184, 93), (2, 212, 60),
         (2, 240, 28)],
        {8: ((2, 20, 136), (2, 134, 15)), 15: ((2, 2, 7), (2, 17, 0)), 17: ((6, 0, 2), (6, 15, 2)),
         24: ((126, 0, 2), (126, 121, 2)), 31: ((245, 0, 2), (245, 227, 2))}),
    8: grouped_colours(
        [(246, 255, 244), (247, 255, 240), (248, 255, 230), (249, 244, 215), (250, 250, 255), (251, 255, 255),
         (252, 255, 255), (253, 255, 255)],
        {8: ((47, 2, 217), (51, 252, 58)), 15: ((19, 0, 64), (19, 65, 7)), 17: ((64, 0, 18), (64, 59, 18)),
         24: ((217, 2, 29), (219, 231, 31)), 31: ((244, 253, 211), (249, 252, 215))}),
    14: grouped_colours(
        [(22, 74, 213), (22, 107, 211), (23, 132, 205), (24, 158, 195), (25, 195, 181), (25, 224, 163), (26, 231, 141),
         (27, 239, 115)],
        {8: ((14, 45, 129), (16, 169, 77)), 15: ((4, 11, 32), (4, 24, 26)), 17: ((19, 1, 4), (19, 24, 4)),
         24: ((135, 13, 33), (137, 169, 35)), 31: ((218, 21, 54), (223, 239, 59))}),
}


def map3_rows():
    green_rows = {1: [0, 22, 45, 86, 131, 171, 212, 250], 4: [0, 15, 35, 72, 118, 154, 187, 220],
                  8: [0, 12, 26, 54, 94, 124, 155, 177], 12: [0, 7, 15, 27, 48, 60, 78, 90],
                  15: [0, 1, 4, 9, 11, 16, 26, 30]}
    keys = sorted(green_rows)
    for lo, hi in zip(keys, keys[1:]):
        for g in range(lo + 1, hi):
            f = (g - lo) / (hi - lo)
            green_rows[g] = [int(math.floor(a + (b - a) * f + 0.5)) for a, b in zip(green_rows[lo], green_rows[hi])]
    blue0 = [249, 238, 226, 214, 202, 189, 176, 162, 149, 135, 121, 106, 91, 76, 60]
    red = [22, 44, 65, 85, 105, 123, 141, 158, 174, 190, 204, 218, 231, 243, 255]
    rows = {}
    for g in range(1, 16):
        rows[g] = [(0, green_rows[g][v], max(0, blue0[g - 1] - 2 * v * v)) for v in range(8)]
    for g in range(17, 32):
        rows[g] = [(red[g - 17], green_rows[32 - g][v], 0) for v in range(8)]
    return rows


def map15_rows():
    gbase = [40, 37, 33, 29, 25, 22, 21, 20, 18, 16, 15, 12, 10, 8, 4]
    gstep = [26, 24, 22, 22, 20, 18, 18, 16, 14, 12, 10, 8, 6, 4, 2]
    bbase = [236, 229, 210, 199, 183, 161, 145, 130, 115, 96, 76, 61, 46, 31, 15]
    red = [12, 26, 42, 58, 72, 88, 104, 122, 138, 152, 164, 184, 198, 218, 226]
    rows = {}
    for g in range(1, 16):
        rows[g] = [(2, gbase[g - 1] + v * gstep[g - 1], bbase[g - 1] - v * 2 * (16 - g)) for v in range(8)]
    for g in range(17, 32):
        rows[g] = [(red[g - 17], v * 2 * (g - 16), 2) for v in range(8)]
    return rows


def default_rows():
    neg = [(249, 232, 0), (238, 195, 0), (226, 162, 0), (214, 133, 0), (202, 107, 0), (189, 85, 0), (176, 65, 0),
           (162, 50, 0), (149, 36, 0), (135, 25, 0), (121, 16, 0), (106, 11, 0), (91, 5, 0), (76, 4, 0), (60, 3, 0)]
    pos = [(0, 3, 22), (0, 4, 44), (0, 6, 65), (0, 11, 85), (0, 18, 105), (0, 27, 123), (0, 38, 141), (0, 53, 158),
           (0, 70, 174), (0, 92, 190), (0, 115, 204), (0, 144, 218), (0, 175, 231), (0, 211, 243), (0, 250, 255)]
    rows = {}
    for g in range(1, 16):
        rows[g] = [neg[g - 1]] * 8
    for g in range(17, 32):
        rows[g] = [pos[g - 17]] * 8
    return rows


# ---------------------------------------------------------------- ramp maps
def ramp_map(colours, tens=False, prio_override=None):
    out = []
    for i in range(256):
        c = BLACK if i < 4 else colours[i]
        p = ramp_priority(i, tens)
        if prio_override and i in prio_override:
            p = prio_override[i]
        out.append(c + (p,))
    return out


RAMPS = {
    4: ramp({4: (11, 5, 19), 29: (78, 11, 36), 65: (156, 45, 61), 98: (201, 74, 81), 137: (227, 111, 99),
             200: (247, 169, 120), 255: (251, 221, 132)}, 4, 255),
    5: ramp({4: (22, 18, 58), 16: (95, 24, 55), 19: (113, 27, 54), 40: (154, 44, 47), 66: (186, 65, 40),
             123: (213, 109, 23), 208: (237, 176, 3), 230: (243, 195, 22), 254: (251, 214, 70), 255: (252, 215, 73)},
            4, 255),
    6: ramp({4: (49, 13, 7), 113: (139, 31, 16), 168: (186, 109, 26), 255: (255, 219, 41)}, 4, 255),
    17: ramp({4: (49, 0, 3), 13: (104, 0, 11), 29: (146, 0, 29), 47: (179, 6, 46), 108: (233, 72, 98),
              156: (243, 126, 143), 177: (234, 150, 162), 209: (215, 185, 192), 232: (224, 211, 206),
              247: (231, 223, 207), 255: (232, 223, 208)}, 4, 255),
    18: {i: (i - 2, i - 2, i - 2) for i in range(4, 256)},
    24: ramp({4: (28, 2, 2), 40: (98, 45, 33), 119: (137, 105, 49), 199: (180, 166, 79), 220: (190, 182, 83),
              255: (235, 235, 197)}, 4, 255),
    25: ramp({4: (5, 9, 36), 45: (33, 75, 137), 87: (60, 157, 72), 129: (227, 224, 106), 174: (181, 97, 64),
              215: (125, 32, 58), 255: (55, 18, 96)}, 4, 255),
}


# --------------------------------------------------------------- label maps
def aq_map(blood):
    S = [55, 65, 74, 84, 93, 104, 113, 123, 133, 141, 151, 161]
    s = [19, 20, 20, 21, 21, 22, 22, 23, 23, 23, 23, 24]
    out = [BLACK + (0,)] * 256
    col = lambda c: c + (200,)
    if blood:
        out[2] = out[3] = col((0, 0, 255))
    for i in range(4, 22):
        out[i] = col((48, 75, 150))
    runs = [
        (32, [28, 31, 34, 37, 39, 42, 45, 48, 50, 53, 55, 58], S, s),
        (56, s, s, S),
        (80, S, [32, 37, 40, 45, 48, 53, 56, 61, 64, 67, 71, 75], s),
        (104, s, [52, 61, 70, 79, 87, 97, 105, 115, 124, 131, 140, 149], [52, 61, 70, 79, 87, 97, 105, 115, 124, 131, 140, 149]),
        (128, s, [37, 43, 47, 52, 57, 63, 67, 73, 78, 82, 87, 92], S),
        (152, [46, 54, 61, 68, 75, 83, 90, 98, 105, 112, 119, 127], [46, 54, 61, 68, 75, 83, 90, 98, 105, 112, 119, 127],
         [46, 54, 61, 68, 75, 83, 90, 98, 105, 112, 119, 127]),
    ]
    for start, r, g, b in runs:
        for k in range(12):
            out[start + 2 * k] = out[start + 2 * k + 1] = col((r[k], g[k], b[k]))
    out[176] = out[177] = col((25, 27, 25))
    return out


SEQ11 = [(0, 109, 238), (0, 174, 238), (0, 238, 238), (0, 217, 152), (0, 195, 66), (0, 174, 0), (55, 185, 0),
         (131, 195, 0), (206, 206, 0), (217, 152, 0), (228, 98, 0)]
SEQ19 = [(238, 88, 0), (228, 115, 0), (217, 142, 0), (206, 168, 0), (195, 195, 0), (142, 190, 0), (88, 185, 0),
         (34, 179, 0), (0, 174, 0), (0, 190, 45), (0, 206, 109), (0, 222, 174), (0, 238, 238), (0, 217, 238),
         (0, 195, 238), (0, 174, 238), (0, 152, 238), (0, 131, 238), (0, 109, 238)]
BLUE = (0, 0, 238)


def ck_map(parts):
    out = [BLACK + (0,)] * 256
    for start, seq in parts:
        if isinstance(seq, tuple):  # a single colour up to an end entry
            colour, end = seq
            for i in range(start, end + 1):
                out[i] = colour + (200,)
            continue
        for k, c in enumerate(seq):
            out[start + 2 * k] = out[start + 2 * k + 1] = c + (200,)
    return out


REV19 = list(reversed(SEQ19))
LABELS = {
    84: aq_map(True),
    85: aq_map(False),
    86: ck_map([(26, SEQ11), (64, SEQ11), (120, (BLUE, 131)), (138, (BLUE, 159))]),
    87: ck_map([(26, SEQ11), (64, SEQ11), (138, SEQ11)]),
    88: ck_map([(26, SEQ19), (64, SEQ19), (120, (BLUE, 175))]),
    89: ck_map([(26, SEQ19), (64, SEQ19), (138, SEQ19)]),
    90: ck_map([(26, REV19), (64, REV19), (138, REV19)]),
    91: ck_map([(26, REV19), (64, REV19), (120, (BLUE, 175))]),
}


def all_maps():
    maps = {}
    for m, (neg, pos) in BIPOLAR.items():
        maps[m] = bipolar(neg, pos)
    maps[13] = [swap_rb(e[:3]) + (0,) for e in maps[0]]
    maps[20] = [e[:3] + (0,) for e in maps[7]]
    maps[22] = [e[:3] + (0,) for e in maps[9]]
    maps[1] = grouped(GROUPED[1], 'sixteen', True)
    maps[2] = grouped(GROUPED[2], 'sixteen', True)
    maps[8] = grouped(GROUPED[8], 'sixteen', True)
    maps[3] = grouped(map3_rows(), 'map3', False)
    maps[14] = grouped(GROUPED[14], None, False)
    maps[15] = grouped(map15_rows(), None, False)
    maps[21] = [e[:3] + (0,) for e in maps[8]]
    for m in (4, 5, 6, 17, 24, 25):
        maps[m] = ramp_map(RAMPS[m])
    maps[18] = ramp_map(RAMPS[18], prio_override={226: 176, 245: 192})
    maps[95] = ramp_map({i: swap_rb(c) for i, c in RAMPS[24].items()}, tens=True)
    maps[96] = ramp_map({i: swap_rb(c) for i, c in RAMPS[25].items()}, tens=True)
    maps.update(LABELS)
    maps['default'] = grouped(default_rows(), 'tens', False)
    for m, t in maps.items():
        assert len(t) == 256, m
        for e in t:
            assert all(0 <= x <= 255 for x in e), (m, e)
    return maps


def main():
    maps = all_maps()
    print('// Generated by make_dsr_color_tables.py: the colour maps of DSR')
    print('// ultrasound images, one table of 256 entries (red, green, blue,')
    print('// priority) per map. Edit the script, not this file.')
    print('#include "convert/readers/tiff/colormaps/dsr_maps.h"')
    print()
    names = []
    for m in sorted((k for k in maps if k != 'default')) + ['default']:
        name = 'kDSR_Map_Default' if m == 'default' else 'kDSR_Map_%d' % m
        names.append((m, name))
        print('const DSR_Map_Entry %s[256] = {' % name)
        t = maps[m]
        for row in range(0, 256, 4):
            print('    ' + ' '.join('{%3d, %3d, %3d, %3d},' % e for e in t[row:row + 4]))
        print('};')
        print()
    print('const DSR_Map_Entry* DSR_Color_Table(int map) {')
    print('  switch (map) {')
    for m, name in names:
        if m != 'default':
            print('    case %d: return %s;' % (m, name))
    print('    default: return kDSR_Map_Default;')
    print('  }')
    print('}')


if __name__ == '__main__':
    main()
