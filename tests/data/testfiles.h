#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "plxtail.h"
#include "plxwriter.h"
#include "tempdir.h"

// Bytes of a recording at 40 kHz with no channel headers: the data start is 7504.
inline std::vector<unsigned char> HeaderOnly(std::int32_t adFrequency = 40000)
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(adFrequency));
    return out;
}
