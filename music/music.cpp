#include "music.h"

#include "media_player.h"
#include "system.h"

std::string MusicPath(const std::string& current_dir) { return current_dir + "/skullfizz.mp3"; }

void StartMusic(TMediaPlayer& player)
{
    player.SetFileName(MusicPath(GetCurrentDir()));
    player.Open();
    player.Play();
}
