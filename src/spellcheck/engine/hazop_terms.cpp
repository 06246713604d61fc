/*
 * Holds a fixed list of process-safety terms, abbreviations and related project words, and exposes
 * it as a read-only span over a static array. Nothing is allocated or copied, and the strings live
 * as long as the program.
 */
#include "hazop_terms.h"

namespace tolvane {

namespace {

// Entries are grouped loosely by subject and are not sorted, so a binary search over them would
// fail. Case is part of an entry, as in "PFDavg", and "P&ID" contains a character that is not a
// letter. Nothing here derives other forms, so plurals and both British and American spellings are
// listed separately, such as "depressurise" and "depressurize". The array length follows from the
// list, so adding a term needs no other change here.
constexpr const char* terms[] = {
    "HAZOP", "HAZID", "CHAZOP", "LOPA", "PHA", "FMEA", "FMECA", "ALARP", "HRA", "QRA", "FERA",
    "EERA", "RAM", "SVA", "PSSR", "MOC", "PSM", "SIF", "SIL", "SIS", "BPCS", "IPL", "PFD", "PFDavg",
    "RRF", "MTTF", "MTBF", "MTTR", "FIT", "SFF", "HFT", "DC", "PFH", "SCC", "IEC", "ISA", "TUV",
    "exida", "PSV", "PRV", "PVRV", "TSV", "ESDV", "SDV", "BDV", "XV", "MOV", "ESD", "PCV", "FCV",
    "LCV", "TCV", "PIC", "FIC", "LIC", "TIC", "PSH", "PSL", "PSHH", "PSLL", "TSH", "TSL", "LSH",
    "LSL", "FSH", "FSL", "P&ID", "PID", "DCS", "PLC", "SCADA", "HMI", "MCC", "VFD", "VSD", "VFC",
    "interlock", "interlocks", "deluge", "blowdown", "vent", "vented", "flare", "flaring",
    "depressurise", "depressurize", "depressurised", "depressurized", "depressurisation",
    "depressurization", "overpressure", "overpressurisation", "overpressurization", "underpressure",
    "backflow", "deadhead", "deadheading", "trip", "tripped", "shutdown", "startup", "lockout",
    "tagout", "deviation", "deviations", "guideword", "guidewords", "runaway", "exotherm",
    "exothermic", "endotherm", "endothermic", "deflagration", "detonation", "BLEVE", "VCE", "UVCE",
    "CVCE", "jet", "pool", "flashfire", "flashpoint", "autoignition", "LEL", "UEL", "LFL", "UFL",
    "TLV", "STEL", "IDLH", "asphyxiant", "asphyxiation", "carcinogen", "carcinogenic", "toxic",
    "toxicity", "corrosive", "corrosion", "erosion", "embrittlement", "fatigue", "creep",
    "cracking", "fouling", "scaling", "polymerisation", "polymerization", "hydrocarbon",
    "hydrocarbons", "methane", "ethane", "propane", "butane", "pentane", "hexane", "heptane",
    "octane", "naphtha", "kerosene", "diesel", "ethylene", "propylene", "benzene", "toluene",
    "xylene", "ammonia", "chlorine", "sulphide", "sulfide", "sulphur", "sulfur", "hydrogen",
    "nitrogen", "oxygen", "argon", "helium", "carbon", "MEG", "DEG", "TEG", "MDEA", "MEA", "amine",
    "amines", "condensate", "feedstock", "feedstocks", "offgas", "fuelgas", "syngas", "LPG", "LNG",
    "CNG", "NGL", "NGLs", "originator", "originators", "reviewer", "reviewers", "approver",
    "approvers", "facilitator", "scribe", "operator", "operators", "minutes", "closeout",
    "closeouts", "actionee", "actionees", "redline", "markup", "punchlist", "walkdown", "FEED",
    "EPC", "EPCM", "CAPEX", "OPEX", "TCO", "brownfield", "greenfield", "tieins", "tiein",
    "preinvestment", "debottleneck", "debottlenecking", "uptime", "downtime", "turnaround",
    "commissioning", "decommissioning", "precommissioning",
};

} // namespace

// With constinit the span is set up at compile time, so code that runs during the start-up of
// other static objects can already use it.
constinit const std::span<const char* const> HAZOP_TERMS{terms};

} // namespace tolvane
