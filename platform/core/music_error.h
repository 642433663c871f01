#pragma once

#include "core/exception.h"

// The failure of opening a track, with its sentence (which an audio back end
// may leave empty). Part of the back end's contract (OpenMusic throws it),
// and thrown by the music file's checks and the decoder below it.
class MusicError : public Exception {
public:
    using Exception::Exception;
};
