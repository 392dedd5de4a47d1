// Writes the menu's language table "language.txt": UTF-16LE with a
// byte-order mark, comment lines starting with "#", then one line per text
// id 0 to 839, "%03d, English, German, French". Ids that no page, dialog
// or list of the menu draws keep the visible placeholder "[%03d]".
//
//   make_language FILE
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

struct text {
    int id;
    const char* en;
    const char* de;
    const char* fr;
};

// Texts never hold a comma: the comma separates the columns. Each text
// fits its 205-pixel button beside the widest value it is drawn with, at
// least a space's advance from it (the menu font is not made smaller and
// the columns do not move: a text that does not fit gets a shorter one,
// one its readers know). Numbered outputs and sources named by letters
// (SDI1, Aux1, HDMI1, MV1, PGM2) are written without a blank, as on the
// panels; numbered words (Input 1, Still 1, Layout 1) keep theirs.
const text texts[] = {
    // main column (page captions); 202 also titles the keyer rows
    {7, "Start", "Start", "Départ"},
    {202, "Keyer", "Keyer", "Incrust."},
    {104, "Chroma", "Chroma", "Chroma"},
    {513, "PinP", "Bild im Bild", "PiP"},
    {710, "Flex Src", "Flex-Src", "Src Flex"},
    {208, "Inputs", "Eingänge", "Entrées"},
    {209, "Outputs", "Ausgänge", "Sorties"},
    {649, "Audio", "Audio", "Audio"},
    {838, "Files", "Dateien", "Fichiers"},
    {151, "Setup", "Setup", "Réglages"},
    // dialogs
    {835, "Confirm", "Bestätigen", "Confirmer"},
    {836, "Yes", "Ja", "Oui"},
    {837, "No", "Nein", "Non"},
    {248, "Cancel", "Abbrechen", "Annuler"},
    {11, "Load", "Laden", "Charger"},
    {12, "Save", "Speichern", "Enregistrer"},
    {772, "Network", "Netzwerk", "Réseau"},
    {773, "Address", "Adresse", "Adresse"},
    {774, "DHCP", "DHCP", "DHCP"},
    {775, "Fixed", "Fest", "Fixe"},
    {776, "IP Address", "IP-Adresse", "Adresse IP"},
    {777, "Subnet Mask", "Netzmaske", "Masque"},
    {747, "Clip Settings", "Clip-Optionen", "Réglages clip"},
    {760, "In", "In-Punkt", "Entrée"},
    {761, "Out", "Out-Punkt", "Sortie"},
    {762, "Cue", "Cue", "Repère"},
    // video standards
    {39, "Video Standard", "Videonorm", "Norme vidéo"},
    {540, "1080p60", "1080p60", "1080p60"},
    {541, "1080p59.94", "1080p59.94", "1080p59.94"},
    {542, "1080p50", "1080p50", "1080p50"},
    {543, "1080i60", "1080i60", "1080i60"},
    {544, "1080i59.94", "1080i59.94", "1080i59.94"},
    {545, "1080i50", "1080i50", "1080i50"},
    {546, "1080p30", "1080p30", "1080p30"},
    {547, "1080p29.97", "1080p29.97", "1080p29.97"},
    {548, "1080p25", "1080p25", "1080p25"},
    {549, "720p60", "720p60", "720p60"},
    {550, "720p59.94", "720p59.94", "720p59.94"},
    {551, "720p50", "720p50", "720p50"},
    // on / off and choices
    {101, "On", "Ein", "Marche"},
    {102, "Off", "Aus", "Arrêt"},
    {282, "Normal", "Normal", "Normal"},
    {283, "Fine", "Fein", "Précis"},
    {304, "Bus Only", "Nur Bus", "Bus seul"},
    // sources
    {132, "Black", "Schwarz", "Noir"},
    {133, "Input 1", "Eing. 1", "Entr. 1"},
    {134, "Input 2", "Eing. 2", "Entr. 2"},
    {135, "Input 3", "Eing. 3", "Entr. 3"},
    {136, "Input 4", "Eing. 4", "Entr. 4"},
    {137, "Input 5", "Eing. 5", "Entr. 5"},
    {138, "Input 6", "Eing. 6", "Entr. 6"},
    {139, "Input 7", "Eing. 7", "Entr. 7"},
    {140, "Input 8", "Eing. 8", "Entr. 8"},
    {141, "Input 9", "Eing. 9", "Entr. 9"},
    {142, "Input 10", "Eing. 10", "Entr. 10"},
    {143, "Input 11", "Eing. 11", "Entr. 11"},
    {144, "Input 12", "Eing. 12", "Entr. 12"},
    {147, "Matte 1", "Farbe 1", "Coul. 1"},
    {148, "Matte 2", "Farbe 2", "Coul. 2"},
    {587, "Still 1", "Bild 1", "Fixe 1"},
    {588, "Still 2", "Bild 2", "Fixe 2"},
    {712, "Flex 1", "Flex 1", "Flex 1"},
    {713, "Flex 1", "Flex 1", "Flex 1"},
    {714, "Flex 2", "Flex 2", "Flex 2"},
    {715, "Flex 2", "Flex 2", "Flex 2"},
    {607, "PGM", "PGM", "PGM"},
    {608, "PVW", "PVW", "PVW"},
    {609, "Clean", "Clean", "Propre"},
    {729, "PGM2", "PGM2", "PGM2"},
    {730, "PVW2", "PVW2", "PVW2"},
    {611, "MV1", "MV1", "MV1"},
    {612, "MV2", "MV2", "MV2"},
    // start page: transitions, wipe and mattes
    {238, "Durations", "Dauer", "Durées"},
    {21, "M/E", "M/E", "M/E"},
    {22, "DSK", "DSK", "DSK"},
    {20, "FTB", "FTB", "FTB"},
    {86, "Transition", "Übergang", "Transition"},
    {284, "Mix", "Mix", "Fondu"},
    {28, "Wipe", "Wipe", "Volet"},
    {255, "Clip", "Clip", "Clip"},
    {237, "Push", "Schieben", "Poussée"},
    {46, "Wipe", "Wipe", "Volet"},
    {59, "Soft", "Weich", "Flou"},
    {58, "Width", "Breite", "Larg."},
    {63, "Border", "Rand", "Bordure"},
    {62, "Position", "Position", "Position"},
    {64, "X", "X", "X"},
    {65, "Y", "Y", "Y"},
    {14, "Sat", "Sätt.", "Sat."},
    {15, "Hue", "Farbton", "Teinte"},
    {16, "Luma", "Helligk.", "Lum."},
    {73, "Colour Matte", "Farbfläche", "Couleur"},
    // keyers
    {47, "Key 1", "Key 1", "Incrust. 1"},
    {48, "Key 2", "Key 2", "Incrust. 2"},
    {49, "Key 3", "Key 3", "Incrust. 3"},
    {50, "Key 4", "Key 4", "Incrust. 4"},
    {108, "DSK 1", "DSK 1", "DSK 1"},
    {109, "DSK 2", "DSK 2", "DSK 2"},
    {492, "M/E2 Key 1", "M/E2 Key 1", "M/E2 Incr. 1"},
    {493, "M/E2 Key 2", "M/E2 Key 2", "M/E2 Incr. 2"},
    {203, "Linear Key", "Linear-Key", "Découpe"},
    {103, "Linear", "Linear", "Linéaire"},
    {735, "Preset", "Vorgabe", "Préréglé"},
    {128, "Self Key", "Eigen-Key", "Auto-découpe"},
    {130, "Ext Key", "Fremd-Key", "Découpe ext."},
    {250, "Fill Source", "Füllquelle", "Remplissage"},
    {251, "Key", "Key", "Clé"},
    {252, "Bus Link", "Buskopplung", "Lien bus"},
    {66, "Level", "Pegel", "Niv."},
    {68, "Clip", "Clip", "Seuil"},
    {69, "Gain", "Gain", "Gain"},
    {70, "Invert", "Invert", "Inverse"},
    {105, "Mask", "Maske", "Masque"},
    {503, "Centre", "Mitte", "Centre"},
    {505, "Left", "Links", "Gauch."},
    {506, "Right", "Rechts", "Droite"},
    {507, "Top", "Oben", "Haut"},
    {508, "Bottom", "Unten", "Bas"},
    // chroma key
    {257, "Chroma Key", "Chroma-Key", "Chroma Key"},
    {825, "Auto Setup", "Auto-Setup", "Réglage auto"},
    {826, "Chroma Key Auto Setup", "Chroma-Key automatisch", "Réglage auto du chroma"},
    {76, "Range", "Bereich", "Plage"},
    {77, "End", "Ende", "Fin"},
    {78, "Start", "Start", "Début"},
    {97, "Y Up", "Y hoch", "Y haut"},
    {98, "Y Down", "Y tief", "Y bas"},
    {616, "Key Kind", "Key-Art", "Type"},
    // picture in picture
    {488, "Flex Box 1", "Flex-Box 1", "Boîte 1"},
    {489, "Flex Box 2", "Flex-Box 2", "Boîte 2"},
    {490, "Flex Box 3", "Flex-Box 3", "Boîte 3"},
    {491, "Flex Box 4", "Flex-Box 4", "Boîte 4"},
    {515, "Size", "Größe", "Taille"},
    {518, "Border Style", "Randstil", "Style"},
    {519, "No Border", "Kein Rand", "Sans bordure"},
    {520, "Style 1", "Stil 1", "Style 1"},
    {521, "Style 2", "Stil 2", "Style 2"},
    {522, "Style 3", "Stil 3", "Style 3"},
    {523, "Style 4", "Stil 4", "Style 4"},
    {524, "Style 5", "Stil 5", "Style 5"},
    {525, "Style 6", "Stil 6", "Style 6"},
    {526, "Style 7", "Stil 7", "Style 7"},
    {527, "Style 8", "Stil 8", "Style 8"},
    {529, "Style 10", "Stil 10", "Style 10"},
    {530, "Style 11", "Stil 11", "Style 11"},
    {531, "Style 12", "Stil 12", "Style 12"},
    {532, "Style 13", "Stil 13", "Style 13"},
    {533, "Style 14", "Stil 14", "Style 14"},
    {534, "Style 19", "Stil 19", "Style 19"},
    {535, "Style 20", "Stil 20", "Style 20"},
    {539, "Corner", "Ecke", "Coin"},
    {87, "Angle", "Winkel", "Angle"},
    {306, "Inner Border", "Innenrand", "Bord intérieur"},
    {307, "Softness", "Weich", "Flou"},
    {308, "Soft", "Weich", "Flou"},
    {309, "Width", "Breite", "Largeur"},
    {310, "Width", "Breite", "Larg."},
    {517, "Crop", "Beschnitt", "Recadrage"},
    {37, "All", "Alle", "Tout"},
    {60, "Enable", "Aktiv", "Actif"},
    // flex source
    {480, "Background", "Hintergrund", "Fond"},
    {481, "Key Source", "Key-Quelle", "Source clé"},
    {482, "Fill Source", "Füllquelle", "Remplissage"},
    {484, "Box 1", "Box 1", "Boîte 1"},
    {485, "Box 2", "Box 2", "Boîte 2"},
    {486, "Box 3", "Box 3", "Boîte 3"},
    {487, "Box 4", "Box 4", "Boîte 4"},
    {495, "Quick Setup", "Schnellwahl", "Préréglages"},
    {496, "4 Boxes", "4 Boxen", "4 boîtes"},
    {497, "4 Strips", "4 Streifen", "4 bandes"},
    {498, "3 + 1", "3 + 1", "3 + 1"},
    {499, "2 Split", "2 geteilt", "2 parties"},
    {500, "3 Split", "3 geteilt", "3 parties"},
    {501, "1 + 2", "1 + 2", "1 + 2"},
    // inputs
    {211, "Input", "Eingang", "Entrée"},
    {212, "Source", "Quelle", "Source"},
    {41, "Mode", "Mod.", "Mode"},
    {249, "Live", "Live", "Direct"},
    {236, "Freeze", "Halten", "Gel"},
    {254, "Still", "Bild", "Fixe"},
    {232, "Zoom", "Zoom", "Zoom"},
    {231, "Convert", "Konv.", "Conv."},
    {233, "Zoom", "Zoom", "Zoom"},
    {129, "Proc Amp", "Proc Amp", "Correcteur"},
    {120, "Black", "Sockel", "Noir"},
    {123, "White", "Weiß", "Blanc"},
    {121, "Chroma", "Chroma", "Chroma"},
    {654, "Level", "Pegel", "Niv."},
    {740, "Delay", "Verz.", "Retard"},
    {720, "Input Number", "Eing.-Nummer", "Numéro"},
    {684, "Audio Source", "Audioquelle", "Source audio"},
    {667, "External", "Extern", "Externe"},
    {670, "Follow", "Folgen", "Suivi"},
    // outputs
    {234, "Output Sources", "Ausgangswahl", "Sources"},
    {643, "SDI1", "SDI1", "SDI1"},
    {644, "SDI2", "SDI2", "SDI2"},
    {645, "Aux1", "Aux1", "Aux1"},
    {646, "Aux2", "Aux2", "Aux2"},
    {647, "Aux3", "Aux3", "Aux3"},
    {648, "Aux4", "Aux4", "Aux4"},
    {599, "HDMI1", "HDMI1", "HDMI1"},
    {600, "HDMI2", "HDMI2", "HDMI2"},
    {601, "HDMI3", "HDMI3", "HDMI3"},
    {598, "HDMI", "HDMI", "HDMI"},
    {602, "RGB", "RGB", "RVB"},
    {603, "YUV 444", "YUV 444", "YUV 444"},
    {604, "YUV 422", "YUV 422", "YUV 422"},
    {172, "Multiview", "Multiview", "Multivision"},
    {703, "Labels", "Namen", "Noms"},
    {704, "Numbers", "Nummern", "Num."},
    {705, "Status", "Status", "État"},
    {811, "Outside", "Außen", "Dehors"},
    {554, "MV1", "MV1", "MV1"},
    {555, "MV2", "MV2", "MV2"},
    {557, "Layout 1", "Layout 1", "Modèle 1"},
    {558, "Layout 2", "Layout 2", "Modèle 2"},
    {559, "Layout 3", "Layout 3", "Modèle 3"},
    {560, "Layout 4", "Layout 4", "Modèle 4"},
    {561, "Layout 5", "Layout 5", "Modèle 5"},
    {562, "Layout 6", "Layout 6", "Modèle 6"},
    {563, "Layout 7", "Layout 7", "Modèle 7"},
    {564, "Layout 8", "Layout 8", "Modèle 8"},
    {565, "Layout 9", "Layout 9", "Modèle 9"},
    {566, "User 1", "Eigen 1", "Perso 1"},
    {567, "User 2", "Eigen 2", "Perso 2"},
    {568, "User 3", "Eigen 3", "Perso 3"},
    {569, "User 4", "Eigen 4", "Perso 4"},
    {570, "User 5", "Eigen 5", "Perso 5"},
    {571, "User 6", "Eigen 6", "Perso 6"},
    {572, "User 7", "Eigen 7", "Perso 7"},
    {573, "User 8", "Eigen 8", "Perso 8"},
    {706, "Normal", "Normal", "Normal"},
    {707, "Swapped", "Getauscht", "Inversé"},
    {303, "Tally", "Tally", "Tally"},
    {739, "GPI Out", "GPI-Ausgang", "Sortie GPI"},
    {741, "Pulse", "Impuls", "Impuls."},
    {54, "Latch", "Rastend", "Maintien"},
    {61, "Trigger", "Auslöser", "Déclencheur"},
    // audio
    {664, "Fade", "Blende", "Fondu"},
    {665, "Src", "Quelle", "Source"},
    {666, "Out", "Aus", "Fermé"},
    {671, "Program", "Progr.", "Prog."},
    {672, "Aux", "Aux", "Aux"},
    {673, "Routing", "Routing", "Routage"},
    {674, "Option A", "Opt. A", "Opt. A"},
    {675, "Option B", "Opt. B", "Opt. B"},
    {680, "Out/In", "Ab/Auf", "Creux"},
    {681, "Cross", "Kreuz", "Croisé"},
    // files
    {839, "File Type", "Dateityp", "Type"},
    {253, "Memory", "Speicher", "Mémoire"},
    {111, "Logo", "Logo", "Logo"},
    {112, "Ani Logo", "Ani-Logo", "Logo animé"},
    {636, "Load Memory", "Speicher laden", "Charger mém."},
    {721, "Save Memory", "Speicher sichern", "Enreg. mém."},
    {278, "Memory", "Speicher", "Mémoire"},
    {578, "Load Still", "Bild laden", "Charger image"},
    {582, "Save Still", "Bild sichern", "Enreg. image"},
    {579, "Delete Still", "Bild löschen", "Effacer image"},
    {581, "Grab Still", "Bild greifen", "Capturer image"},
    {312, "Grab", "Greifen", "Capturer"},
    {261, "Number", "Nummer", "Numéro"},
    {580, "Buffer", "Puffer", "Tampon"},
    {744, "Load Clip", "Clip laden", "Charger clip"},
    {742, "Clip", "Clip", "Clip"},
    {745, "Clear Clip", "Clip leeren", "Vider clip"},
    {743, "Delete Clip", "Clip löschen", "Effacer clip"},
    {750, "Load Logo", "Logo laden", "Charger logo"},
    {748, "Logo", "Logo", "Logo"},
    {751, "Clear Logo", "Logo leeren", "Vider logo"},
    {749, "Delete Logo", "Logo löschen", "Effacer logo"},
    {757, "Load Ani Logo", "Ani-Logo laden", "Charger animé"},
    {755, "Ani Logo", "Ani-Logo", "Animé"},
    {758, "Clear Ani Logo", "Ani-Logo leeren", "Vider animé"},
    {756, "Del. Ani Logo", "Ani löschen", "Effacer animé"},
    {753, "Logo 1", "Logo 1", "Logo 1"},
    {754, "Logo 2", "Logo 2", "Logo 2"},
    {771, "USB", "USB", "USB"},
    {763, "Import", "Importieren", "Importer"},
    // setup
    {780, "DSP", "DSP", "DSP"},
    {781, "Auto", "Auto", "Auto"},
    {782, "Mode 0", "Modus 0", "Mode 0"},
    {783, "Mode 1", "Modus 1", "Mode 1"},
    {596, "Save Setup", "Setup sichern", "Enreg. réglages"},
    {589, "Genlock", "Genlock", "Genlock"},
    {42, "H Phase", "H-Phase", "Phase H"},
    {43, "V Phase", "V-Phase", "Phase V"},
    {805, "3G Output", "3G-Ausgang", "Sortie 3G"},
    {831, "Menus", "Menüs", "Menus"},
    {832, "Basic", "Einfach", "Simples"},
    {833, "Extended", "Erweitert", "Étendus"},
    {814, "Panel", "Pult", "Pupitre"},
    {806, "Menu", "Menü", "Menu"},
    {807, "Blue", "Blau", "Bleu"},
    {808, "Grey", "Grau", "Gris"},
    {809, "Place", "Lage", "Place"},
    {810, "Key", "Key", "Clé"},
    {827, "Auto Save", "Autom. sichern", "Enreg. auto"},
    {818, "Reset", "Zurücksetzen", "Réinitialiser"},
    {819, "Defaults", "Werkseinst.", "Usine"},
    {820, "Restore Factory Defaults", "Werkseinstellungen laden", "Rétablir les réglages d'usine"},
    {821, "Input Names", "Eingangsnamen", "Noms entrées"},
    {822, "Delete Input Names", "Eingangsnamen löschen", "Effacer les noms d'entrées"},
    {823, "Net Reset", "Netz-Reset", "Réinit. réseau"},
    {824, "Reset Network Settings", "Netzwerk zurücksetzen", "Réinitialiser le réseau"},
    {9, "Language", "Sprache", "Langue"},
    {828, "English", "English", "English"},
    {829, "Deutsch", "Deutsch", "Deutsch"},
    {830, "Français", "Français", "Français"},
    {769, "Software", "Software", "Logiciel"},
    {770, "Upgrade", "Update", "Mise à jour"},
    {593, "Software Upgrade", "Software-Update", "Mise à jour logiciel"},
    {698, "Temp.", "Temp.", "Temp."},
};

// UTF-8 text to UTF-16 units (the table holds only Basic Multilingual Plane
// characters).
void append_utf16(std::vector<uint16_t>& out, const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            cp = '?';
            n = 1;
        }
        out.push_back(uint16_t(cp));
        i += size_t(n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes the menu's language table: UTF-16LE, two comment lines, then one line "
                 "\"id, English, German, French\" per text id 0 to 839"};
    std::string path;
    app.add_option("file", path, "the table to write (the unit reads it as \"language.txt\")")->required();
    CLI11_PARSE(app, argc, argv);
    std::map<int, const text*> by_id;
    for (const text& t : texts) {
        if (t.id < 0 || t.id >= 840 || by_id.count(t.id) != 0) {
            std::fprintf(stderr, "make_language: text id %d repeated or out of range\n", t.id);
            return 1;
        }
        by_id[t.id] = &t;
    }
    std::vector<uint16_t> units{0xFEFF};
    append_utf16(units, "# Menu texts of the QX/PL switcher: id, English, German, French\r\n");
    append_utf16(units, "# Made by build/make_language; [nnn] marks an id without a text yet\r\n");
    for (int id = 0; id < 840; ++id) {
        char num[8];
        std::snprintf(num, sizeof num, "%03d", id);
        std::string line = num;
        auto it = by_id.find(id);
        if (it != by_id.end()) {
            line += std::string(", ") + it->second->en + ", " + it->second->de + ", " + it->second->fr;
        } else {
            const std::string mark = std::string("[") + num + "]";
            line += ", " + mark + ", " + mark + ", " + mark;
        }
        append_utf16(units, line + "\r\n");
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    std::vector<unsigned char> bytes;
    for (uint16_t u : units) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "make_language: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
