#pragma once
// The till's own short sounds, played through the system's audio output. The
// click of an addition is loaded once, before the first sale needs it.

class QSoundEffect;

namespace kit {

// The asset of the click, relative to the asset root.
inline constexpr const char* kClickAsset = "assets/sounds/click.wav";

// Loads the click (nothing happens when it is loaded already).
void preloadClick();
// Plays the click; silent when there is no audio output.
void playClick();
// The loaded click, or null before preloadClick.
QSoundEffect* clickEffect();
// Waits (a few seconds at most) while a sound is still being read. Qt's
// sample cache, torn down as the process ends, waits for its reading thread
// while holding the lock that thread needs to finish a file: a process that
// ends during a load hangs for ever. Runs by itself when the application
// quits; a program that ends without quitting the loop calls it first.
void settleSounds();

}  // namespace kit
