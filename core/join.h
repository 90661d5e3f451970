// Pieces of one video export, rendered apart (on the nodes of a cluster) and
// joined into one file: what an export file holds, and the join, which copies
// the pieces' video packets in order without re-encoding, checks that they are
// consecutive frames made with the same settings and that every frame of each
// decodes cleanly, and adds the soundtrack of the whole range once, through the
// export's own soundtrack writer.
#pragma once

#include "core/export_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- records
struct JoinPiece {
    std::string path;         // the file
    ExportRange range;        // its range tag: the frames it was made for
    std::string settings;     // its settings tag: codec, quality, size, pixel format, time base
    int64_t frames;           // frames the video stream holds, from its first and last timestamps
    int audio_streams;        // pieces have none
    int refused;              // its range tag names no range an export makes: refused as a bad option is
};

// ---------------------------------------------------------------- functions
int join_probe(const char* path, JoinPiece* piece, char* error, size_t error_size);   // 1 with the facts of an export file, or 0 with the reason
int join_print_probes(const char* const* paths, int count, const ExportRange* expected);   // "A:B@N FRAMES" per file on standard output ("none 0" when unreadable); 0, or 1 if one was unreadable or, with expected, does not hold every frame of exactly that range, each decoding cleanly (its audio too)
int join_check(const JoinPiece* pieces, int count, char* error, size_t error_size);   // 1 when the pieces are consecutive, complete and alike; else 0 naming them
int join_run(const char* out_path, const char* const* piece_paths, int count);   // 0 once out_path holds the pieces and the soundtrack; 2 for a range tag the song cannot hold; 1 after another report
