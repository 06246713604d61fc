// Host for a shared precompiled header.
