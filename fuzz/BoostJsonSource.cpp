// Boost.JSON's compiled sources, built here so that the fuzz builds instrument the parser with the rest of the
// code (see MossbellDependencies). Only the fuzz builds compile this file.

#include <boost/json/src.hpp>
