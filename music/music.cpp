#include "music/music.h"

#include "core/system.h"
#include "gui/media_player.h"

std::string MusicPath(const std::string& current_dir) { return current_dir + kPathSeparator + kMusicFileName; }

void StartMusic(TMediaPlayer& player)
{
    player.SetFileName(MusicPath(GetCurrentDir()));
    player.Open();
    player.Play();
}
