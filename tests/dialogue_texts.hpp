// The dialogue's texts as the tests expect them on standard output, byte
// for byte, for the 5 x 3 images most end-to-end tests load.
#ifndef OBRADA_TESTS_DIALOGUE_TEXTS_HPP
#define OBRADA_TESTS_DIALOGUE_TEXTS_HPP

#include <string>

inline const std::string kBanner = "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: ";
inline const std::string kLoaded = "\nPGM slika uspješno učitana:\n  širina = 5\n  visina = 3\n";
inline const std::string kChoice = "\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): ";
inline const std::string kCutoff = "\nUnesite graničnu frekvenciju: ";
inline const std::string kOrder = "\nUnesite jačinu zamagljenja (1-min | 2-avg | 3-max): ";
inline const std::string kOutput = "\nIme izlazne PGM datoteka: ";
inline const std::string kSaved = "\nSlika uspješno snimljena!\n\n";
inline const std::string kEnd = "\nNeočekivan kraj ulaza!\n";
inline const std::string kNoImage = "Pogreška u read_PGM!\n";
inline const std::string kNoFile = "Pogreška u write_PGM!\n";

#endif
