#pragma once
// Where users send problem reports; shown by the about box and by the empty
// tree's hint when no partitions are found.
inline constexpr char MaintainerContact[] = "zarnfeld@kestrow.example";
