#include <exception>
#include <iostream>

#include "tools/bmp.h"
#include "tools/song.h"
#include "tools/synth.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: gen_music OUTPUT.wav\n";
        return 2;
    }
    try {
        sfd::assetgen::WriteFile(argv[1], sfd::assetgen::EncodeWav(sfd::assetgen::RenderSong()));
    } catch (const std::exception& e) {
        std::cerr << "gen_music: " << e.what() << '\n';
        return 1;
    }
}
