// The demo game's generated 2D pictures.
#include "demogfx.h"
#include "font.h"
#include "palette.h"
#include "wad.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demogfx {

using palette::Shade;

Canvas::Canvas(int w, int h, int fill) : width(w), height(h), pixels((size_t)w * h, (uint8_t)fill) {}

// Fill, Disc and Text all draw through this, so shapes may hang over the edges and are clipped
// instead of writing outside the array.
void Canvas::Set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[(size_t)y * width + x] = (uint8_t)c;
}

// Covers x to x + w - 1 and y to y + h - 1; a width or height of zero or less draws nothing.
void Canvas::Fill(int x, int y, int w, int h, int c) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            Set(i, j, c);
}

// The dark sides are drawn last, so they own the top right and bottom left corners, where they
// meet the light ones.
void Canvas::Frame(int x, int y, int w, int h, int light, int dark) {
    Fill(x, y, w, 1, light);
    Fill(x, y, 1, h, light);
    Fill(x, y + h - 1, w, 1, dark);
    Fill(x + w - 1, y, 1, h, dark);
}

// The centre is a pixel of its own, so the disc is 2 * r + 1 wide. Radius 1 gives a plus of five
// pixels.
void Canvas::Disc(int cx, int cy, int r, int c) {
    for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++)
            if (x * x + y * y <= r * r) Set(cx + x, cy + y, c);
}

// Each character takes a cell of 8 * scale pixels, also when the font has no glyph for it, so the
// later ones stay in place. The top bit of a row is its leftmost pixel. Unset bits are not
// painted, which lets callers draw a shadow first and the text over it.
void Canvas::Text(int x, int y, const std::string &text, int c, int scale) {
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t rows[8];
        if (!font::GlyphRows((unsigned char)text[i], rows)) continue;
        for (int gy = 0; gy < 8; gy++)
            for (int gx = 0; gx < 8; gx++)
                if (rows[gy] & (0x80 >> gx))
                    Fill(x + ((int)i * 8 + gx) * scale, y + gy * scale, scale, scale, c);
    }
}

Picture Canvas::ToPicture(const std::string &name) const {
    return {name, width, height, pixels};
}

namespace {

constexpr int kTransparent = palette::kTransparent;

// A dark panel with a bevel, the common background of the bars.
Canvas Panel(int w, int h, int ramp, int base = 4) {
    Canvas c(w, h, Shade(ramp, base));
    // Lightens 4 x 4 cells along diagonals, one in five across a row: at the top those at x 0-3,
    // 20-23 and so on.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (((x / 4) + (y / 4)) % 5 == 0) c.Set(x, y, Shade(ramp, base + 1));
    // The bevel goes on last, over the pattern. The dark shade stops at 0, as with base 2, where
    // base - 3 would be -1.
    c.Frame(0, 0, w, h, Shade(ramp, base + 4), Shade(ramp, std::max(0, base - 3)));
    return c;
}

// A 24 x 24 digit of the big number set: the font glyph scaled by three.
Picture BigDigit(const std::string &name, char ch, int ramp) {
    Canvas c(24, 24);
    c.Text(0, 1, std::string(1, ch), Shade(ramp, 3), 3); // shadow
    // Drawn second, one pixel left of and above the shadow, so a rim of it stays visible. At x -1
    // the glyph's first pixel column falls off the canvas.
    c.Text(-1, 0, std::string(1, ch), Shade(ramp, 15), 3);
    return c.ToPicture(name);
}

// A weapon of the inventory bar: a 24 x 16 tile with a gun shape and its label; `state` 0 is the
// held weapon, 1 the selected one, 2-6 the pickup flash frames.
Picture WeaponTile(const std::string &name, const std::string &label, int state) {
    // Flash states 2 to 6 take fire shades 12, 10, 8, 6 and 4, so the flash fades as the frames go
    // on.
    int bg = state == 0   ? Shade(palette::kGrey, 3)
             : state == 1 ? Shade(palette::kGold, 6)
                          : Shade(palette::kFire, 12 - 2 * (state - 2));
    Canvas c(24, 16, bg);
    c.Frame(0, 0, 24, 16, Shade(palette::kGrey, 9), Shade(palette::kGrey, 1));
    int ink = state == 1   ? Shade(palette::kYellow, 15)
              : state == 0 ? Shade(palette::kGrey, 13)
                           : Shade(palette::kGrey, 1);
    c.Fill(3, 3, 16, 3, Shade(palette::kGrey, 8));  // barrel
    c.Fill(14, 5, 5, 3, Shade(palette::kBrown, 8)); // stock
    // Half a label is 4 pixels per letter, so this centres it: two letters start at x 4 and end
    // before x 20.
    int x = 12 - (int)label.size() * 4;
    c.Text(x, 8, label, ink);
    return c.ToPicture(name);
}

// A 24 x 24 ammunition icon.
Picture AmmoIcon(const std::string &name, int kind) {
    Canvas c(24, 24);
    switch (kind) {
    case 0: // shells: three red cartridges
        // Cartridges stand at x 3, 10 and 17. The gold base starts at row 16 and covers the last
        // two red rows, so it has to come second.
        for (int i = 0; i < 3; i++) {
            c.Fill(3 + i * 7, 5, 5, 13, Shade(palette::kRed, 10));
            c.Fill(3 + i * 7, 16, 5, 4, Shade(palette::kGold, 12));
        }
        break;
    case 1: // nails: a fan of grey spikes
        for (int i = 0; i < 4; i++) {
            c.Fill(4 + i * 5, 4, 2, 15, Shade(palette::kGrey, 11));
            c.Fill(3 + i * 5, 4, 4, 2, Shade(palette::kGrey, 14));
        }
        break;
    case 2: // rockets
        c.Fill(9, 6, 6, 14, Shade(palette::kGrey, 10));
        c.Fill(10, 2, 4, 4, Shade(palette::kRed, 12));
        c.Fill(6, 16, 12, 4, Shade(palette::kGrey, 6));
        break;
    default: // cells: a blue battery
        c.Fill(5, 5, 14, 16, Shade(palette::kBlue, 9));
        c.Fill(9, 3, 6, 2, Shade(palette::kGrey, 12));
        c.Fill(11, 8, 2, 10, Shade(palette::kGlow, 15));
        c.Fill(7, 12, 10, 2, Shade(palette::kGlow, 15));
        break;
    }
    return c.ToPicture(name);
}

// A 24 x 24 armor shield in the colour of its class.
Picture ArmorIcon(const std::string &name, int ramp) {
    Canvas c(24, 24);
    for (int y = 2; y < 22; y++) {
        // Straight down to row 12, then each side loses a pixel per row: half is 1 at row 20 and 0
        // at row 21, where the fill draws nothing.
        int half = y < 12 ? 9 : 9 - (y - 12);
        c.Fill(12 - half, y, 2 * half, 1, Shade(ramp, 10));
    }
    c.Fill(11, 4, 2, 14, Shade(ramp, 15));
    c.Fill(6, 8, 12, 2, Shade(ramp, 15));
    return c.ToPicture(name);
}

// A small square item icon with a letter.
Picture ItemIcon(const std::string &name, int w, int h, int ramp, const std::string &letter) {
    Canvas c(w, h, Shade(ramp, 6));
    c.Frame(0, 0, w, h, Shade(ramp, 13), Shade(ramp, 2));
    // Centred, then moved one pixel right: a 16-pixel icon puts the letter at x 5, y 4. On the
    // 8-pixel sigils x is 1, so the glyph's last column is clipped.
    c.Text((w - 8) / 2 + 1, (h - 8) / 2, letter, Shade(palette::kGrey, 15));
    return c.ToPicture(name);
}

// The ring's hole is made by painting transparent pixels over the disc, so it must follow the
// disc. The shaft starts at x 8, inside the ring's outer edge at x 9, which joins the two.
Picture KeyIcon(const std::string &name, int ramp) {
    Canvas c(16, 16);
    c.Disc(5, 5, 4, Shade(ramp, 13));
    c.Disc(5, 5, 1, kTransparent);
    c.Fill(8, 4, 7, 2, Shade(ramp, 13));
    c.Fill(12, 6, 2, 3, Shade(ramp, 13));
    return c.ToPicture(name);
}

// A face: `step` 1 (healthy) to 5 (near death), `pain` squints; `ramp` tints the skin for power-ups.
Picture Face(const std::string &name, int step, bool pain, int ramp, bool faint = false) {
    Canvas c(24, 24);
    // A higher step darkens the skin, from shade 12 at step 1 to 8 at step 5. A faint face uses
    // shade 4 at any step.
    int skin = faint ? Shade(ramp, 4) : Shade(ramp, 13 - step);
    c.Disc(12, 12, 10, skin);
    int eye = Shade(palette::kGrey, 1);
    if (pain) {
        c.Fill(6, 8, 4, 1, eye);
        c.Fill(14, 8, 4, 1, eye);
    } else {
        c.Fill(7, 7, 2, 3, eye);
        c.Fill(15, 7, 2, 3, eye);
    }
    // The mouth turns down and blood spreads as health drops.
    for (int x = 7; x <= 16; x++) {
        int bend = (int)std::lround((step - 2.5) * 0.6 * (1.0 - ((x - 11.5) * (x - 11.5)) / 20.0));
        c.Set(x, 16 + bend, eye);
    }
    // Four more spots per step, none at step 1 and 16 at step 5. The places follow from i alone,
    // so a worse face keeps the spots of the better one. The strides 7 and 5 share no factor with
    // 16, so the 16 spots fall in 16 different columns and rows.
    for (int i = 0; i < (step - 1) * 4; i++)
        c.Set(4 + (i * 7) % 16, 4 + (i * 5) % 16, Shade(palette::kRed, 7));
    return c.ToPicture(name);
}

Picture Plaque(const std::string &name, int w, int h, const std::string &text, int ramp) {
    Canvas c = Panel(w, h, ramp, 5);
    // Large text needs 20 rows and 8 pixels of width to spare; otherwise scale 1 is used. "PAUSED"
    // is 6 * 16 = 96 wide at scale 2, and 96 + 8 fits the 128 of its plaque.
    int scale = (h >= 20 && Canvas::TextWidth(text, 2) + 8 <= w) ? 2 : 1;
    int x = (w - Canvas::TextWidth(text, scale)) / 2, y = (h - 8 * scale) / 2;
    c.Text(x + 1, y + 1, text, Shade(ramp, 1), scale);
    c.Text(x, y, text, Shade(palette::kYellow, 15), scale);
    return c.ToPicture(name);
}

const char *const kWeaponNames[7] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                     "rlaunch", "srlaunch", "lightng"};
const char *const kWeaponLabels[7] = {"SG", "DS", "NG", "SN", "GL", "RL", "LG"};

Picture StatusBar(const std::string &name) {
    Canvas c = Panel(320, 24, palette::kBrown, 4);
    // Sockets for armor, face, health and ammunition.
    for (int x : {24, 112, 136, 224, 248})
        c.Fill(x - 1, 2, 1, 20, Shade(palette::kBrown, 1));
    c.Fill(112, 0, 24, 24, Shade(palette::kBrown, 2));
    return c.ToPicture(name);
}

// Draws empty slots the size of a WeaponTile, 24 x 16, side by side from x 0 in rows 8 to 23. The
// counters take rows 0 to 7 above them, at x 8, 56, 104 and 152, and cover the top bevel there.
Picture InventoryBar(const std::string &name) {
    Canvas c = Panel(320, 24, palette::kGrey, 3);
    for (int i = 0; i < 7; i++)
        c.Frame(24 * i, 8, 24, 16, Shade(palette::kGrey, 6), Shade(palette::kGrey, 1));
    for (int i = 0; i < 4; i++)
        c.Fill(48 * i + 8, 0, 28, 8, Shade(palette::kGrey, 1)); // ammunition counters
    return c.ToPicture(name);
}

// Paints from the outside in: rim, darker face, transparent hole. Each disc covers the middle of
// the one before, so the order matters.
Picture Disc() {
    Canvas c(24, 24);
    c.Disc(12, 12, 11, Shade(palette::kGold, 13));
    c.Disc(12, 12, 8, Shade(palette::kGold, 9));
    c.Disc(12, 12, 3, kTransparent);
    c.Fill(13, 3, 6, 2, Shade(palette::kGrey, 15)); // a glint
    return c.ToPicture("disc");
}

Picture BackTile() {
    Canvas c(64, 64, Shade(palette::kBrown, 5));
    for (int row = 0; row < 4; row++) {
        int y = row * 16;
        c.Fill(0, y, 64, 1, Shade(palette::kBrown, 1));
        // Odd rows start half a brick in: joints at x 0 and 32, then at 16 and 48. Two bricks of
        // 32 fill a row and the shift repeats every second row, so the 64 x 64 tile joins up with
        // its copies.
        for (int x = (row % 2) * 16; x < 64; x += 32)
            c.Fill(x, y, 1, 16, Shade(palette::kBrown, 1));
        c.Fill(0, y + 1, 64, 1, Shade(palette::kBrown, 8));
    }
    return c.ToPicture("backtile");
}

Picture Icon32(const std::string &name, const std::string &label, int ramp) {
    Canvas c(32, 32);
    if (name == "turtle") {
        c.Disc(16, 18, 11, Shade(ramp, 9));
        c.Disc(16, 18, 6, Shade(ramp, 12));
        c.Disc(28, 18, 3, Shade(palette::kMoss, 10));
        for (int x : {8, 22})
            c.Fill(x, 27, 4, 4, Shade(palette::kMoss, 10));
    } else {
        c.Fill(2, 6, 28, 20, Shade(ramp, 6));
        c.Frame(2, 6, 28, 20, Shade(ramp, 12), Shade(ramp, 1));
        for (int x = 5; x < 29; x += 4) {
            c.Fill(x, 3, 2, 3, Shade(palette::kGrey, 11));
            c.Fill(x, 26, 2, 3, Shade(palette::kGrey, 11));
        }
        c.Text(16 - (int)label.size() * 4, 12, label, Shade(palette::kGrey, 15));
    }
    return c.ToPicture(name);
}

// A menu list: one row of large text per item, 20 pixels apart (the cursor steps by 20).
Picture MenuList(const std::string &name, const std::vector<std::string> &items) {
    // The width holds 15 letters at 16 pixels each; a longer item is clipped.
    Canvas c(240, 20 * (int)items.size());
    for (size_t i = 0; i < items.size(); i++) {
        int y = 20 * (int)i + 2;
        c.Text(1, y + 1, items[i], Shade(palette::kBrown, 2), 2);
        c.Text(0, y, items[i], Shade(palette::kGold, 13), 2);
    }
    return c.ToPicture(name);
}

// The tall plaque left of the menus: the engine's name read downwards.
Picture MenuPlaque() {
    // Eight letters of 16 rows need 128, which leaves 8 above and 8 below in the 144 rows. A
    // longer title would run off the end.
    Canvas c = Panel(32, 144, palette::kBrown, 5);
    std::string title = "SARDOVIN";
    for (size_t i = 0; i < title.size(); i++)
        c.Text(8, 8 + 16 * (int)i, std::string(1, title[i]), Shade(palette::kGold, 14), 2);
    return c.ToPicture("gfx/qplaque.lmp");
}

// The animated cursor: a disc whose bright spot turns through six frames.
Picture MenuDot(int frame) {
    Canvas c(16, 16);
    c.Disc(8, 8, 7, Shade(palette::kRed, 8));
    // A sixth of a turn per frame. As y grows downwards, the spot starts at the right and goes
    // clockwise: frame 3 puts it at x 4, y 8.
    double a = frame * 3.14159265 / 3;
    c.Disc(8 + (int)std::lround(4 * std::cos(a)), 8 + (int)std::lround(4 * std::sin(a)), 2,
           Shade(palette::kFire, 14));
    char name[32];
    snprintf(name, sizeof(name), "gfx/menudot%i.lmp", frame + 1);
    return c.ToPicture(name);
}

// The pieces of the menus' frame box: 8 x 8 corners and side pieces, 16 x 8 middle columns.
std::vector<Picture> FrameBox() {
    const int light = Shade(palette::kGrey, 10), dark = Shade(palette::kGrey, 2),
              fill = Shade(palette::kGrey, 4);
    // The flags name the sides that lie on the outside of the box; a piece with none is plain
    // fill, so mm and mm2 come out the same.
    struct Piece {
        const char *name;
        int w;
        bool top, bottom, left, right;
    } pieces[] = {
        {"tl", 8, true, false, true, false},    {"ml", 8, false, false, true, false},
        {"bl", 8, false, true, true, false},    {"tm", 16, true, false, false, false},
        {"mm", 16, false, false, false, false}, {"mm2", 16, false, false, false, false},
        {"bm", 16, false, true, false, false},  {"tr", 8, true, false, false, true},
        {"mr", 8, false, false, false, true},   {"br", 8, false, true, false, true},
    };
    std::vector<Picture> out;
    for (const Piece &p : pieces) {
        Canvas c(p.w, 8, fill);
        // The sides come after top and bottom, so they win the corners: light at bl, dark at tr.
        // The right strip at x 6 fits because the pieces that have one are 8 wide.
        if (p.top) c.Fill(0, 0, p.w, 2, light);
        if (p.bottom) c.Fill(0, 6, p.w, 2, dark);
        if (p.left) c.Fill(0, 0, 2, 8, light);
        if (p.right) c.Fill(6, 0, 2, 8, dark);
        out.push_back(c.ToPicture(std::string("gfx/box_") + p.name + ".lmp"));
    }
    return out;
}

// The player figure of the setup page, in the two ramps that the colour translation replaces
// (16-31 shirt, 96-111 pants).
Picture MenuPlayer() {
    Canvas c(48, 56);
    c.Disc(24, 8, 6, Shade(palette::kSkin, 11));
    // Written as palette numbers so that the pixels stay inside the replaced ramps. The shirt runs
    // from 20 at the top to 16 + 4 + 18 * 11 / 19 = 30 in its last row.
    for (int y = 15; y < 34; y++)
        c.Fill(12, y, 24, 1, 16 + 4 + (y - 15) * 11 / 19);
    c.Fill(6, 16, 6, 14, 16 + 10);
    c.Fill(36, 16, 6, 14, 16 + 10);
    // The legs go from 108 down to 102, as (53 - 34) / 3 is 6, and leave columns 23 and 24 open
    // between them.
    for (int y = 34; y < 54; y++) {
        c.Fill(14, y, 9, 1, 96 + 12 - (y - 34) / 3);
        c.Fill(25, y, 9, 1, 96 + 12 - (y - 34) / 3);
    }
    return c.ToPicture("gfx/menuplyr.lmp");
}

Picture HelpPage(int page) {
    // On each page entry 0 is the title, 1 to 6 are the lines and 7 is the page number. page
    // indexes the table directly, so it must be 0 to 5. Blank entries draw nothing but keep their
    // row.
    static const char *const kPages[6][8] = {
        {"MOVING", "W S A D  walk and strafe", "ARROWS   walk and turn", "SPACE    jump", "SHIFT    run",
         "C E      swim down, up", "", "1 / 6"},
        {"FIGHTING", "CTRL     fire", "MOUSE1   fire", "1 - 8    choose a weapon", "TAB      scores", "", "",
         "2 / 6"},
        {"TALKING", "T        say to all", "Y        say to your team", "`        console", "", "", "",
         "3 / 6"},
        {"THE CONSOLE", "map NAME     start a map", "connect HOST  join a game", "bind KEY CMD  set a key",
         "quit         leave", "", "", "4 / 6"},
        {"MULTIPLAYER", "Start a new game from the", "multiplayer menu, or join", "one found on the network.",
         "", "", "", "5 / 6"},
        {"SARDOVIN", "A small engine with a", "small demo game.", "", "", "", "", "6 / 6"},
    };
    Canvas c = Panel(320, 200, palette::kBrown, 2);
    c.Text((320 - Canvas::TextWidth(kPages[page][0], 3)) / 2, 16, kPages[page][0], Shade(palette::kGold, 14),
           3);
    for (int line = 1; line < 7; line++)
        c.Text(32, 48 + 18 * line, kPages[page][line], Shade(palette::kGrey, 14));
    c.Text(136, 184, kPages[page][7], Shade(palette::kGrey, 9));
    char name[32];
    snprintf(name, sizeof(name), "gfx/help%i.lmp", page);
    return c.ToPicture(name);
}

// One row of the network choice, bright when available, dimmed when not.
Picture NetworkRow(const std::string &name, const std::string &label, bool available) {
    Canvas c(240, 16);
    c.Text(0, 0, label, available ? Shade(palette::kGold, 13) : Shade(palette::kGrey, 5), 2);
    return c.ToPicture(name);
}

} // namespace

std::vector<Picture> MenuPictures() {
    std::vector<Picture> pics;
    pics.push_back(MenuPlaque());
    struct {
        const char *name, *text;
    } titles[] = {
        {"gfx/ttl_main.lmp", "MAIN"},       {"gfx/ttl_sgl.lmp", "SINGLE"}, {"gfx/ttl_cstm.lmp", "KEYS"},
        {"gfx/p_load.lmp", "LOAD"},         {"gfx/p_save.lmp", "SAVE"},    {"gfx/p_option.lmp", "OPTIONS"},
        {"gfx/p_multi.lmp", "MULTIPLAYER"},
    };
    // The extra 24 pixels are more than the 8 that Plaque asks for, so these titles come out at
    // scale 2. "MAIN" gives 64 + 24 = 88.
    for (auto &t : titles)
        pics.push_back(Plaque(t.name, Canvas::TextWidth(t.text, 2) + 24, 24, t.text, palette::kBrown));
    pics.push_back(MenuList("gfx/mainmenu.lmp", {"SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT"}));
    pics.push_back(MenuList("gfx/sp_menu.lmp", {"NEW GAME", "LOAD", "SAVE"}));
    pics.push_back(MenuList("gfx/mp_menu.lmp", {"JOIN A GAME", "NEW GAME", "SETUP"}));
    for (int f = 0; f < 6; f++)
        pics.push_back(MenuDot(f));
    for (Picture &p : FrameBox())
        pics.push_back(std::move(p));
    Canvas bigbox = Panel(72, 72, palette::kGrey, 3);
    pics.push_back(bigbox.ToPicture("gfx/bigbox.lmp"));
    pics.push_back(MenuPlayer());
    pics.push_back(NetworkRow("gfx/netmen3.lmp", "IPX", true));
    pics.push_back(NetworkRow("gfx/dim_ipx.lmp", "IPX", false));
    pics.push_back(NetworkRow("gfx/netmen4.lmp", "TCP/IP", true));
    pics.push_back(NetworkRow("gfx/dim_tcp.lmp", "TCP/IP", false));
    for (int page = 0; page < 6; page++)
        pics.push_back(HelpPage(page));
    // The class select page: one picture per class the game program offers.
    const char *const classes[8][2] = {{"mech3", "MECH"},    {"spider3", "SPIDER"}, {"fallen3", "FALLEN"},
                                       {"harv3", "HARVEST"}, {"zepe3", "ZEPE"},     {"herc3", "HERC"},
                                       {"mamu3", "MAMU"},    {"heav3", "HEAVY"}};
    // Column 0 names the file, column 1 is the text. The longest, "HARVEST", needs 7 * 16 + 8 =
    // 120 of the 128 pixels and so still gets scale 2.
    for (auto &c : classes)
        pics.push_back(Plaque(std::string("gfx/mech/") + c[0] + ".lmp", 128, 96, c[1], palette::kGrey));
    return pics;
}

std::vector<Picture> WadPictures() {
    std::vector<Picture> pics;
    pics.push_back(Disc());
    pics.push_back(BackTile());
    pics.push_back(Icon32("ram", "RAM", palette::kGreen));
    pics.push_back(Icon32("net", "NET", palette::kBlue));
    pics.push_back(Icon32("turtle", "", palette::kGreen));

    // One buffer serves the numbered names. It can be overwritten after each call, as the call
    // receives a std::string built from it.
    char name[32];
    for (int i = 0; i < 10; i++) {
        snprintf(name, sizeof(name), "num_%i", i);
        pics.push_back(BigDigit(name, (char)('0' + i), palette::kGold));
        snprintf(name, sizeof(name), "anum_%i", i);
        pics.push_back(BigDigit(name, (char)('0' + i), palette::kRed));
    }
    pics.push_back(BigDigit("num_minus", '-', palette::kGold));
    pics.push_back(BigDigit("anum_minus", '-', palette::kRed));
    pics.push_back(BigDigit("num_colon", ':', palette::kGold));
    pics.push_back(BigDigit("num_slash", '/', palette::kGold));

    for (int w = 0; w < 7; w++) {
        pics.push_back(WeaponTile(std::string("inv_") + kWeaponNames[w], kWeaponLabels[w], 0));
        pics.push_back(WeaponTile(std::string("inv2_") + kWeaponNames[w], kWeaponLabels[w], 1));
        for (int f = 1; f <= 5; f++) {
            snprintf(name, sizeof(name), "inva%i_%s", f, kWeaponNames[w]);
            // States 0 and 1 belong to the two tiles above, so frames 1 to 5 become states 2 to 6
            // and inva1_ is the brightest.
            pics.push_back(WeaponTile(name, kWeaponLabels[w], f + 1));
        }
    }

    pics.push_back(AmmoIcon("sb_shells", 0));
    pics.push_back(AmmoIcon("sb_nails", 1));
    pics.push_back(AmmoIcon("sb_rocket", 2));
    pics.push_back(AmmoIcon("sb_cells", 3));
    pics.push_back(ArmorIcon("sb_armor1", palette::kGreen));
    pics.push_back(ArmorIcon("sb_armor2", palette::kYellow));
    pics.push_back(ArmorIcon("sb_armor3", palette::kRed));
    pics.push_back(KeyIcon("sb_key1", palette::kGrey));
    pics.push_back(KeyIcon("sb_key2", palette::kGold));
    pics.push_back(ItemIcon("sb_invis", 16, 16, palette::kGrey, "I"));
    pics.push_back(ItemIcon("sb_invuln", 16, 16, palette::kRed, "P"));
    pics.push_back(ItemIcon("sb_suit", 16, 16, palette::kGreen, "S"));
    pics.push_back(ItemIcon("sb_quad", 16, 16, palette::kBlue, "Q"));
    for (int i = 1; i <= 4; i++) {
        snprintf(name, sizeof(name), "sb_sigil%i", i);
        pics.push_back(ItemIcon(name, 8, 16, palette::kPurple, std::string(1, (char)('0' + i))));
    }

    for (int step = 1; step <= 5; step++) {
        snprintf(name, sizeof(name), "face%i", step);
        pics.push_back(Face(name, step, false, palette::kSkin));
        snprintf(name, sizeof(name), "face_p%i", step);
        pics.push_back(Face(name, step, true, palette::kSkin));
    }
    // Power-up faces use step 1, so they carry no blood. The faint flag sets face_inv2 apart from
    // face_invul2: gold shade 4 against 12.
    pics.push_back(Face("face_invis", 1, false, palette::kGrey, true));
    pics.push_back(Face("face_invul2", 1, false, palette::kGold));
    pics.push_back(Face("face_inv2", 1, false, palette::kGold, true));
    pics.push_back(Face("face_quad", 1, false, palette::kBlue));

    pics.push_back(StatusBar("sbar"));
    pics.push_back(InventoryBar("ibar"));
    pics.push_back(Panel(320, 24, palette::kGrey, 2).ToPicture("scorebar"));

    // The status bars of the two add-on games (-sombrel and -wayfar) load these as well.
    const char *const sombrelWeapons[5] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    const char *const sombrelLabels[5] = {"LS", "MJ", "PG", "GP", "PX"};
    for (int w = 0; w < 5; w++) {
        pics.push_back(WeaponTile(std::string("inv_") + sombrelWeapons[w], sombrelLabels[w], 0));
        pics.push_back(WeaponTile(std::string("inv2_") + sombrelWeapons[w], sombrelLabels[w], 1));
        for (int f = 1; f <= 5; f++) {
            snprintf(name, sizeof(name), "inva%i_%s", f, sombrelWeapons[w]);
            pics.push_back(WeaponTile(name, sombrelLabels[w], f + 1));
        }
    }
    pics.push_back(ItemIcon("sb_wsuit", 16, 16, palette::kBlue, "W"));
    pics.push_back(ItemIcon("sb_eshld", 16, 16, palette::kGold, "E"));

    pics.push_back(InventoryBar("r_invbar1"));
    pics.push_back(InventoryBar("r_invbar2"));
    const char *const wayfarWeapons[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
    const char *const wayfarLabels[5] = {"LN", "LS", "MG", "MR", "PG"};
    // The names in this list are whole lump names: one held tile each, without prefix, selected
    // tile or flash.
    for (int w = 0; w < 5; w++)
        pics.push_back(WeaponTile(wayfarWeapons[w], wayfarLabels[w], 0));
    pics.push_back(ItemIcon("r_shield1", 16, 16, palette::kBlue, "S"));
    pics.push_back(ItemIcon("r_agrav1", 16, 16, palette::kGreen, "A"));
    Canvas border(8, 24, Shade(palette::kRed, 8));
    border.Frame(0, 0, 8, 24, Shade(palette::kRed, 13), Shade(palette::kRed, 2));
    pics.push_back(border.ToPicture("r_teambord"));
    // Kinds 2 and 3 reuse the rocket and cell drawings, so these icons differ from sb_rocket and
    // sb_cells in name alone.
    pics.push_back(AmmoIcon("r_ammolava", 2));
    pics.push_back(AmmoIcon("r_ammomulti", 2));
    pics.push_back(AmmoIcon("r_ammoplasma", 3));
    return pics;
}

std::vector<Picture> LoosePictures() {
    std::vector<Picture> pics;

    // The console background: a dark gradient with the engine's name.
    Canvas back(320, 200);
    // The integer division makes five bands of 40 rows, with shades 1 to 5.
    for (int y = 0; y < 200; y++)
        back.Fill(0, y, 320, 1, Shade(palette::kBrown, 1 + y * 5 / 200));
    // Squares of 20 pixels, shifted by 20 on odd rows like a chessboard, one shade lighter than
    // the band. Two rows of squares fit a 40-row band, so the shade at a square's top holds for
    // all of it.
    for (int y = 0; y < 200; y += 20)
        for (int x = (y / 20 % 2) * 20; x < 320; x += 40)
            back.Fill(x, y, 20, 20, Shade(palette::kBrown, 1 + y * 5 / 200 + 1));
    std::string title = "SARDOVIN";
    // Eight letters at scale 4 are 256 wide, so the title starts at x 32 and its shadow, drawn
    // first, at 34.
    back.Text((320 - Canvas::TextWidth(title, 4)) / 2 + 2, 72, title, Shade(palette::kBrown, 0), 4);
    back.Text((320 - Canvas::TextWidth(title, 4)) / 2, 70, title, Shade(palette::kGold, 12), 4);
    pics.push_back(back.ToPicture("gfx/conback.lmp"));

    pics.push_back(Plaque("gfx/pause.lmp", 128, 24, "PAUSED", palette::kGrey));
    pics.push_back(Plaque("gfx/ranking.lmp", 176, 24, "RANKING", palette::kRed));
    pics.push_back(Plaque("gfx/complete.lmp", 192, 24, "COMPLETE", palette::kGreen));
    pics.push_back(Plaque("gfx/finale.lmp", 288, 24, "THE END", palette::kPurple));

    // The intermission labels sit left of the numbers drawn at y 8, 48 and 88 of this picture.
    Canvas inter(160, 128);
    int gold = Shade(palette::kGold, 14);
    // Labels are 16 rows high and the big digits 24, so starting 4 rows below a number's top
    // centres the label on it.
    inter.Text(8, 12, "TIME", gold, 2);
    inter.Text(8, 52, "SECRETS", gold, 2);
    inter.Text(8, 92, "KILLS", gold, 2);
    pics.push_back(inter.ToPicture("gfx/inter.lmp"));
    for (Picture &p : MenuPictures())
        pics.push_back(std::move(p));
    return pics;
}

std::vector<uint8_t> GfxWad() {
    std::vector<wad::Lump> lumps;
    // The font sheet goes in as a raw lump, while the pictures pass through wad::Picture with
    // their width and height.
    lumps.push_back({"conchars", wad::kTypeRaw, font::Conchars()});
    for (const Picture &p : WadPictures())
        lumps.push_back({p.name, wad::kTypeQpic, wad::Picture(p.width, p.height, p.pixels)});
    std::vector<uint8_t> out;
    std::string error;
    wad::Build(2, lumps, &out, &error);
    return out;
}

} // namespace demogfx
