// Which model the unit runs as and which hardware build the board is.
//
// The product switch SW6 chooses the model; code 7 (or an invalid code)
// leaves the choice to "/home/tarvos2/config/version", which alone can
// select the PL-6800. "version_hw" is kept equal to the product in force.
// The build number comes from "/home/tarvos2/config/build".
#pragma once

#include <string>

class system_driver;

// Reads SW6 through the board and identifies the product (below).
void get_product_id(system_driver& board, int* product_line, int* variant);

// The identification for one SW6 code: prints its lines, reads the version
// file when the code chooses nothing, and rewrites "version" and
// "version_hw" as needed. Never fails.
void identify_product(int sw6_code, int* product_line, int* variant);

// The build number of the build file, 2 when it holds none above 1.
int get_build_number();

// The build number in force: the smaller models are always build 3.
int effective_build_number(int file_build, int variant);

// The start banner's model line, 35 characters.
std::string banner_model_line(int product_line, int variant);

// Prints the five-line start banner.
void print_banner(int product_line, int variant);
