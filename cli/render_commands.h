// The picture subcommands of qwbook-cli: render (the resting spread as PNG) and animate (every
// frame of one turn as numbered PNGs). The book is read and the engine set up as the viewer
// window does it, so the pictures are what the window shows. Both make a QGuiApplication for
// the Qt drawing backend (off-screen unless QT_QPA_PLATFORM says otherwise).
#pragma once

namespace qw::cli {

extern const char* const kRenderSummary;
extern const char* const kRenderUsage;
int runRender(int argc, char** argv);

extern const char* const kAnimateSummary;
extern const char* const kAnimateUsage;
int runAnimate(int argc, char** argv);

}  // namespace qw::cli
