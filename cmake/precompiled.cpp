// The source that carries the precompiled headers of cmake/precompiled.cmake.
