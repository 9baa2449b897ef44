#pragma once
// Every generated picture of the game, made once per process on first use and shared. Nothing here paints
// until a renderer draws the picture, so headless processes pay nothing. Pictures are white where a tint
// is meant to colour them (panels, rings), coloured where they are art (balls, table, cues).

#include <string>

#include "base/math.h"
#include "engine/render/picture.h"
#include "engine/render/pictures/screen_painter.h"
#include "engine/render/pictures/table_painter.h"

namespace verdalis::pictures {

PicturePtr white();                 // a flat white square, for tinted rectangles
PicturePtr ballIcon(int number);    // a ball at its rest orientation (tray icons, menus)
PicturePtr ballShadow();            // soft shadow under a ball, twice its size
PicturePtr table(int tableNumber);  // the whole table in `clothColor(tableNumber)`
const TableLayout& tableLayout();   // the layout `table` paints
PicturePtr cue(int cueIndex);       // a cue, tip at the right; cueCount() designs, indices wrap
int cueCount();
PicturePtr handMarker();                           // the ball-in-hand marker: an open hand in a ring
PicturePtr ghostRing();                            // a ring the size of a ball
PicturePtr wrongBall();                            // a red ring with a bar: this ball may not be hit first
PicturePtr clockFace(bool lastQuarter);            // the radial clock: green, red in the last quarter
PicturePtr avatarPlaceholder();                    // a head and shoulders in a circle
PicturePtr banner(bool win);                       // the end-of-frame banner
PicturePtr winnerBanner(const std::string& name);  // the banner of a one-device match: who won
PicturePtr groupMessage(bool solids);              // the "which group is yours" message
PicturePtr panel(float cornerFraction = 0.18f);    // white rounded rectangle for buttons, plates, dialogs
PicturePtr bubble();                               // the message bubble: a white pill with a soft shadow
PicturePtr powerTrack();                           // the power slider's groove (vertical)
// Where the groove inside powerTrack() ends, from either end of the track, as a fraction of its width.
constexpr float kPowerTrackGrooveEnd = 0.3f;
PicturePtr powerGauge();                   // the colour scale beside the slider, white to red (vertical)
PicturePtr spinBall();                     // the big cue ball of the spin selector with its cross hair
PicturePtr spinMarker();                   // the red contact-point marker
PicturePtr pocketButton();                 // the glowing ring shown over a pocket that can be called
PicturePtr calledPocketMarker();           // the marker of the called pocket
PicturePtr headStringArea();               // the area behind the head string, translucent white with an edge
PicturePtr fineAimButton(bool clockwise);  // a round button with a turning arrow, for fine aim
PicturePtr spinButton();                   // the small cue-ball button that opens the spin selector
PicturePtr disc();                         // a white filled circle, for badges and round frames
// `picture` again under a name of its own for uses of `size` (canvas units): the renderer keeps one texture
// a picture, so a picture shown at several sizes (one panel behind buttons of every shape) would be
// stretched from another size's painting, ovals for corners, or painted afresh at each use. Each size of use
// gets its own texture this way. A picture of fixed pixels is returned as it is.
PicturePtr atSize(PicturePtr picture, Vec2 size);
// A player's picture (a downloaded photo, say) cut to a disc: the middle square of `source`, scaled to the
// size it is drawn at, with a smooth edge. Null for null.
PicturePtr roundPortrait(PicturePtr source);
PicturePtr feltBackdrop();  // the cloth the sign-in and menu screens stand on (any aspect)
PicturePtr rackArt();       // the splash's racked balls and cue, kRackArtAspect wide
PicturePtr coin();          // the coin beside a balance

}  // namespace verdalis::pictures
