// The game main: what the program entry runs once the single-instance check has passed.
//
// Start-up, in this order: the banner "VLM build 560 beta (...)" becomes the window title and the
// caption of every error box, and goes to "diag.log" with the data version; the resource engine
// opens and "system.rpk" must be there (else the box "Data is missing. (distr. v2.1.8 is
// needed)" and an orderly return); the game world starts (VM, natives, physics, "Config" and
// the settings copied from it); the data must accept this build ("acceptBuild" not above 560) and
// be of this version ("version" exactly "v2.1.8"), else the fatal errors; the scene engine opens
// with the video settings and takes fog, shadows and its pool sizes; input and sound start; the
// intro movies that exist play (Escape skips); the main loop runs until the game ends.
//
// Shutdown, in this order: the world releases "Config", "GameInit", the VM and the root object;
// the resource tree goes; the world's lists are emptied and the physics world shut down; sound,
// input, the scene engine; last the resource engine ("res_ban.log", the packs).
//
// Two seams of ours, like the headless drivers, for tests and scripted runs: VELMORA_FRAMES=N in
// the environment ends the main loop after N frames the way System.exit() does, and
// VELMORA_PAD=<file> plugs in a game controller that plays the pad session of that file
// (platform/input/hid_session.h) from the first frame on. Nothing else changes.
#pragma once

inline constexpr int kBuildNumber = 560;
inline constexpr const char kBuildDate[] = "Nov 27 2003";
inline constexpr const char kBuildTime[] = "15:13:38";
inline constexpr const char kDataVersion[] = "v2.1.8";
inline constexpr const char kWindowClassName[] = "BRAKMOOR";

// The intro movies, played in this order when present.
inline constexpr const char* kIntroMovies[] = {"Data\\FMV\\Quellstone.avi", "Data\\FMV\\Brakmoor.avi",
                                               "Data\\FMV\\Velmora.avi"};

// The main window's class name, which the device layer registers its window under.
extern const char* mainWindowClassName;

void GameMain();

// The frame limit of VELMORA_FRAMES: N > 0, or 0 for none (unset, empty or not a positive
// number).
int frameLimitFromEnvironment();
