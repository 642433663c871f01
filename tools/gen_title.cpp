#include <exception>
#include <iostream>

#include "tools/art.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: gen_title OUTPUT.bmp\n";
        return 2;
    }
    try {
        sfd::assetgen::WriteFile(argv[1], sfd::assetgen::MakeTitleBmp());
    } catch (const std::exception& e) {
        std::cerr << "gen_title: " << e.what() << '\n';
        return 1;
    }
}
