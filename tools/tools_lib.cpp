// The content tools' library: writers for every format the engine reads.
