#pragma once
// Where users send problem reports; shown by the about box and the start-up
// box that finds no partitions.
inline constexpr char MaintainerContact[] = "zarnfeld@kestrow.example";
