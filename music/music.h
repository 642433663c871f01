#pragma once

#include <string>

class TMediaPlayer;

// The track's file name, in the current directory (beside the page, on the web).
constexpr char kMusicFileName[] = "skullfizz.mp3";

// The track's path: the directory exactly as reported, then the file name
// behind one separator. Nothing is normalised, so the root directory gives
// two separators in a row.
std::string MusicPath(const std::string& current_dir);

// Opens the track from the current directory and starts it. A failing open
// raises and nothing is played.
void StartMusic(TMediaPlayer& player);
