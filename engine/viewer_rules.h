// The arithmetic of the viewer's commands, apart from the widgets that use it: which menu items
// a right-click enables, which side a click is on, how fast a dragged page follows the pointer,
// where a typed page number leads. Pure functions.
//
// Spreads are numbered from 1; spread s shows pages 2s-1 and 2s; n pages make n/2 spreads.
#pragma once

namespace qw::engine {

// Right of the centre line by more than 1e-7; the centre line itself belongs to the left.
bool isRightOfCentre(double x, double canvasWidth);

struct MenuRules {
    bool previous = false;    // "上一页(&←)"
    bool next = false;        // "下一页(&→)"
    bool textEditor = false;  // "文本编辑器(&W)"
    bool titles = false;      // "添加标题插图(&Q)"
};

MenuRules menuRulesFor(int spread, int pageCount, bool novelPending);

// Opening the closed book or closing it onto a cover always uses the page curl.
bool isCoverTurn(int targetSpread, int pageCount, bool forward);

// Speed of a dragged page: steps of 20 pixels between the turning corner and the pointer,
// scaled by the book's drag speed (鼠标速度) / 10.
int dragFlipSpeed(int cornerX, double pointerX, bool backward, int dragSpeed);

// Speed of a curl that keeps the last speed (opening or closing the book, a typed page, a random
// draw of the curl). A drag can leave 0 or less, with which such a turn would stall for good or
// cancel at its first step; the program speed (程序速度, at least 1) takes its place then.
int keptTurnSpeed(int lastSpeed, int programSpeed);

// The spread a typed page number goes to (before rounding); past the last page, the last open
// spread.
double spreadForTypedPage(double page, int numberOffset, int pageCount);

}  // namespace qw::engine
