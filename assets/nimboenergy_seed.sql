-- Tolvane Safety Review Manager: the worked example study.
--
-- A HAZOP of the inlet facilities of Nimbo Energy's Port Ellery Gas Terminal: inlet separation,
-- condensate transfer, condensate stabiliser feed heating and the fuel gas letdown. Four nodes, two
-- workshop sessions, eight actions of which three are closed out with their evidence.
--
-- The program runs this script in one transaction against a freshly set-up project file that already
-- holds the PDFs of data/PIDs, data/docs and data/attachments, one row per file, numbered by the file
-- name. Rows here refer to those PDFs by their numbers only, so a missing PDF simply leaves its links
-- out. Ratings use the project's copy of the Default Risk Matrix below (levels 1 to 5, worst last):
--   consequence 1 Minor .. 5 Catastrophic; likelihood 1 Rare .. 5 Almost Certain.

-- Project information and client (the client is the shipped NimboE client with its id and guid, so
-- the project page finds it in the main database unchanged).
INSERT INTO clients (id, short_name, full_name, address, contact_person, email, phone, logo, guid) VALUES (1, 'NimboE', 'Nimbo Energy Ltd.', 'Harbour Works, 14 Quay Road, Port Ellery, PE2 7QN, United Kingdom', 'Morgan Ashdale', 'process.safety@nimboenergy.example', '+44 1632 960418', NULL, 'c0b39c31-01d9-4fcd-82e4-d8834eaf158a');
UPDATE project_info SET
    client_id = 1,
    project_number = 'NE-PEG-2026-014',
    project_name = 'Inlet Facilities HAZOP',
    description = 'HAZOP of the inlet facilities of the Port Ellery Gas Terminal ahead of the 2026 debottlenecking project: inlet separator V-101, condensate transfer pumps P-101A/B, stabiliser feed heater E-102 with flash drum V-102, and the fuel gas letdown with knock-out drum V-103.',
    location = 'Port Ellery, United Kingdom',
    facility = 'Port Ellery Gas Terminal',
    review_type = 'HAZOP',
    minutes_doc_number = 'NE-PEG-HZ-MIN-001'
WHERE id = 1;

INSERT INTO general_notes (id, note_text) VALUES (1, 'Scope: P&IDs NE-PEG-PID-001 to 004 at revision B, from the pig receiver outlet flange to the battery limits of storage, flare and fuel gas users.');
INSERT INTO general_notes (id, note_text) VALUES (2, 'Out of scope: the pig receiver, the hot oil system beyond E-102 and the flare system, which have HAZOPs of their own.');
INSERT INTO general_notes (id, note_text) VALUES (3, 'The process engineer presented the design intent, the safe operating limits and the cause and effect chart NE-CE-1001 at the start of session 1.');
INSERT INTO general_notes (id, note_text) VALUES (4, 'Ratings before safeguards take no credit for any safeguard; ratings after safeguards credit only the listed safeguards that are independent of the cause.');

-- Participants
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (1, 'Eleanor Marsh', 'HAZOP Chair', 'Kestrel Process Safety Ltd.', 'eleanor.marsh@kestrelps.example', '+44 1632 960127');
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (2, 'Daniel Okafor', 'HAZOP Scribe', 'Kestrel Process Safety Ltd.', 'daniel.okafor@kestrelps.example', '+44 1632 960128');
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (3, 'Priya Raman', 'Lead Process Engineer', 'Nimbo Energy Ltd.', 'priya.raman@nimboenergy.example', '+44 1632 960431');
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (4, 'Tomasz Kowal', 'Operations Supervisor', 'Nimbo Energy Ltd.', 'tomasz.kowal@nimboenergy.example', '+44 1632 960455');
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (5, 'Grace Holloway', 'Instrument and Control Engineer', 'Nimbo Energy Ltd.', 'grace.holloway@nimboenergy.example', '+44 1632 960462');
INSERT INTO participants (id, name, designation, company, email, phone_number) VALUES (6, 'Morgan Ashdale', 'Process Safety Manager', 'Nimbo Energy Ltd.', 'process.safety@nimboenergy.example', '+44 1632 960418');

-- Sessions and attendance
INSERT INTO sessions (id, date, start_time, end_time, venue) VALUES (1, '2026-03-16', '09:00', '17:00', 'Harbour Works, Conference Room 2');
INSERT INTO sessions (id, date, start_time, end_time, venue) VALUES (2, '2026-03-17', '09:00', '13:30', 'Harbour Works, Conference Room 2');

INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 1, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 2, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 3, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 4, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 5, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (1, 6, 'Present', 'In Person', 'Part time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 1, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 2, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 3, 'Present', 'In Person', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 4, 'Present', 'In Person', 'Part time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 5, 'Present', 'Online', 'Full time');
INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) VALUES (2, 6, 'Absent', 'In Person', 'Full time');

-- Drawings and documents: revisions and titles of the PDFs by their numbers.
UPDATE drawings SET revision = 'C', title = 'Condensate Transfer Pumps P-101A/B (NE-PEG-PID-001)' WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
UPDATE drawings SET revision = 'C', title = 'Inlet Separator V-101 (NE-PEG-PID-002)' WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
UPDATE drawings SET revision = 'C', title = 'Stabiliser Feed Heater E-102 and Flash Drum V-102 (NE-PEG-PID-003)' WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
UPDATE drawings SET revision = 'C', title = 'Fuel Gas Letdown and Knock-out Drum V-103 (NE-PEG-PID-004)' WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
UPDATE documents SET revision = 'B', description = 'Operating procedure: start-up, changeover and shutdown of condensate transfer pumps P-101A/B' WHERE document_number = 'NE-OP-1101 CONDENSATE PUMPS OPERATING PROCEDURE';
UPDATE documents SET revision = 'C', description = 'Cause and effect chart of the inlet facilities trips, with the final element schedule' WHERE document_number = 'NE-CE-1001 INLET FACILITIES CAUSE AND EFFECT';

-- Mark-ups made during the workshop (points from the bottom-left corner of each A3 sheet).
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 300, 735, NULL, NULL, NULL, 'NODE 2', '#1F4E79', 18, 0 FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 440, 160, NULL, NULL, NULL, 'A2: car-seal recycle valve open; check RO-1026 sizing', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 470, 172, 433, 212, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 870, 650, NULL, NULL, NULL, 'A3: NE-OP-1101 start-up steps', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 866, 654, 696, 590, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 300, 735, NULL, NULL, NULL, 'NODE 1', '#1F4E79', 18, 0 FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 150, 690, NULL, NULL, NULL, 'A1: PSV-1010A/B load incl. pigging', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 300, 686, 418, 612, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 345, 512, 645, 512, 'none', NULL, '#1F4E79', 1, 0 FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 350, 517, NULL, NULL, NULL, 'NLL 50 %  /  LAHH 85 %', '#1F4E79', 8, 0 FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 400, 735, NULL, NULL, NULL, 'NODE 3', '#1F4E79', 18, 0 FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 80, 770, NULL, NULL, NULL, 'A4: PSV-1032 does not cover tube rupture - resize', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 200, 765, 247, 652, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 120, 290, NULL, NULL, NULL, 'A5: TAHH-1033 to close TV-1031', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 200, 302, 284, 352, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 300, 735, NULL, NULL, NULL, 'NODE 4', '#1F4E79', 18, 0 FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 560, 745, NULL, NULL, NULL, 'A7: PSV-1042 for PV-1041A full open', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 700, 740, 797, 660, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 400, 450, NULL, NULL, NULL, 'A8: min. J-T temperature vs LTCS', '#FF0000', 10, 0 FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'line', 0, 480, 462, 520, 536, 'end', NULL, '#FF0000', 1.5, 0 FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO document_annotations (document_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 60, 385, NULL, NULL, NULL, 'Checked against P&ID 003 rev C - E. Marsh', '#1F4E79', 9, 0 FROM documents WHERE document_number = 'NE-CE-1001 INLET FACILITIES CAUSE AND EFFECT';

-- The project's own risk ranking list: a copy of the Default Risk Matrix, as a new project takes it.

-- risk_ranking_lists
INSERT INTO risk_ranking_lists (id, name, display_order) VALUES (1, 'Default Risk Matrix', 1);

-- risk_criteria_categories
INSERT INTO risk_criteria_categories (id, list_id, name, code, display_order) VALUES (1, 1, 'People', 'P', 1);
INSERT INTO risk_criteria_categories (id, list_id, name, code, display_order) VALUES (2, 1, 'Environment', 'E', 2);
INSERT INTO risk_criteria_categories (id, list_id, name, code, display_order) VALUES (3, 1, 'Business', 'B', 3);

-- risk_consequence_levels
INSERT INTO risk_consequence_levels (id, list_id, label, description, display_order) VALUES (1, 1, 'Minor', NULL, 1);
INSERT INTO risk_consequence_levels (id, list_id, label, description, display_order) VALUES (2, 1, 'Moderate', NULL, 2);
INSERT INTO risk_consequence_levels (id, list_id, label, description, display_order) VALUES (3, 1, 'Major', NULL, 3);
INSERT INTO risk_consequence_levels (id, list_id, label, description, display_order) VALUES (4, 1, 'Severe', NULL, 4);
INSERT INTO risk_consequence_levels (id, list_id, label, description, display_order) VALUES (5, 1, 'Catastrophic', NULL, 5);

-- risk_likelihood_levels
INSERT INTO risk_likelihood_levels (id, list_id, label, frequency, description, display_order) VALUES (1, 1, 'Rare', 'Less than once in 100 years', 'Not known to have occurred in the industry', 1);
INSERT INTO risk_likelihood_levels (id, list_id, label, frequency, description, display_order) VALUES (2, 1, 'Unlikely', 'Once in 10-100 years', 'Has occurred in the industry, but not at this facility', 2);
INSERT INTO risk_likelihood_levels (id, list_id, label, frequency, description, display_order) VALUES (3, 1, 'Possible', 'Once in 1-10 years', 'Has occurred at this facility or in similar operations', 3);
INSERT INTO risk_likelihood_levels (id, list_id, label, frequency, description, display_order) VALUES (4, 1, 'Likely', 'About once per year', 'Occurs several times in the life of the facility', 4);
INSERT INTO risk_likelihood_levels (id, list_id, label, frequency, description, display_order) VALUES (5, 1, 'Almost Certain', 'More than once per year', 'Expected to occur regularly', 5);

-- risk_severity_levels
INSERT INTO risk_severity_levels (id, list_id, label, color, display_order) VALUES (1, 1, 'Low', '#4CAF50', 1);
INSERT INTO risk_severity_levels (id, list_id, label, color, display_order) VALUES (2, 1, 'Medium', '#FFEB3B', 2);
INSERT INTO risk_severity_levels (id, list_id, label, color, display_order) VALUES (3, 1, 'High', '#FF9800', 3);
INSERT INTO risk_severity_levels (id, list_id, label, color, display_order) VALUES (4, 1, 'Severe', '#F44336', 4);
INSERT INTO risk_severity_levels (id, list_id, label, color, display_order) VALUES (5, 1, 'Extreme', '#8B0000', 5);

-- risk_consequence_criteria
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (1, 1, 'People', 'No injury or first-aid case only');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (2, 1, 'Environment', 'Negligible effect; contained on site, no reportable release');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (3, 1, 'Business', '< $10,000; no production impact');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (4, 2, 'People', 'Medical treatment case, no lost time');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (5, 2, 'Environment', 'Local spillage contained on site; short-term, reversible');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (6, 2, 'Business', '$10,000 - $100,000; brief production interruption');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (7, 3, 'People', 'Lost-time injury; full recovery expected');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (8, 3, 'Environment', 'Reportable release beyond the site boundary; recovery within months');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (9, 3, 'Business', '$100,000 - $1M; partial shutdown, local media attention');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (10, 4, 'People', 'Permanent disability or single fatality');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (11, 4, 'Environment', 'Significant off-site release; recovery over several years');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (12, 4, 'Business', '$1M - $10M; extended shutdown, regulatory action');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (13, 5, 'People', 'Multiple fatalities');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (14, 5, 'Environment', 'Widespread, long-term or irreversible damage');
INSERT INTO risk_consequence_criteria (id, consequence_level_id, category, criteria_text) VALUES (15, 5, 'Business', '> $10M; loss of licence to operate');

-- risk_matrix_cells
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (1, 1, 1, 1);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (2, 1, 2, 1);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (3, 1, 3, 1);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (4, 1, 4, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (5, 1, 5, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (6, 2, 1, 1);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (7, 2, 2, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (8, 2, 3, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (9, 2, 4, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (10, 2, 5, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (11, 3, 1, 1);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (12, 3, 2, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (13, 3, 3, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (14, 3, 4, 4);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (15, 3, 5, 4);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (16, 4, 1, 2);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (17, 4, 2, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (18, 4, 3, 4);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (19, 4, 4, 4);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (20, 4, 5, 5);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (21, 5, 1, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (22, 5, 2, 3);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (23, 5, 3, 4);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (24, 5, 4, 5);
INSERT INTO risk_matrix_cells (id, consequence_level_id, likelihood_level_id, severity_level_id) VALUES (25, 5, 5, 5);

-- Nodes, their notes, deviations and drawings
INSERT INTO nodes (id, name, description) VALUES (1, 'Node 1 - Inlet Separator V-101', 'Three-phase separation of well fluids from the 16" pipeline in V-101: inlet shutdown valve SDV-1001, gas outlet through PV-1011, condensate outlet through LV-1012 and produced water through LV-1013. Design 85 barg, -29 to 80 degC; normal operation 62 barg, 35 degC.');
INSERT INTO nodes (id, name, description) VALUES (2, 'Node 2 - Condensate Transfer Pumps P-101A/B', 'Condensate from V-101 to the stabiliser feed heater by the bay side pumps P-101A/B (one duty, one standby, 45 m3/h each), with suction strainers, discharge check valves, flow control FV-1022, PSV-1025 and the minimum flow recycle through RO-1026 to V-101.');
INSERT INTO nodes (id, name, description) VALUES (3, 'Node 3 - Stabiliser Feed Heater E-102 and Flash Drum V-102', 'Condensate heated from 35 to 85 degC by hot oil in E-102 (tube side), then flashed at 8 barg in V-102; vapour to the LP flare through PV-1034 and stabilised condensate to storage tank T-301 through LV-1035.');
INSERT INTO nodes (id, name, description) VALUES (4, 'Node 4 - Fuel Gas Letdown and KO Drum V-103', 'Gas from V-101 let down from 62 to 6 barg through PV-1041A/B, heated in E-103 and cleaned in knock-out drum V-103 before the hot oil heater H-201 and the gas turbine generators; SDV-1046 on the outlet, PSV-1042 on V-103.');

INSERT INTO node_notes (node_id, note_text) VALUES (1, 'Design intent: separate gas, condensate and water at 62 barg with a normal condensate level of 50 %; V-101 receives liquid slugs of up to 12 m3 during pigging.');
INSERT INTO node_notes (node_id, note_text) VALUES (1, 'PSV-1010A/B relief study NE-CALC-2110 rev 1 was available to the team.');
INSERT INTO node_notes (node_id, note_text) VALUES (2, 'Pumps are in the open bay side pump bay; the nearest occupied building (workshop) is 45 m away.');
INSERT INTO node_notes (node_id, note_text) VALUES (3, 'Hot oil circuit design pressure 12 barg is below the condensate side design pressure of 40 barg: tube rupture was examined.');
INSERT INTO node_notes (node_id, note_text) VALUES (4, 'The letdown runs at a pressure ratio of about 10; Joule-Thomson cooling to about -25 degC is possible when E-103 is not in service.');

INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (1, 1, 'High Pressure', 1);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (2, 1, 'High Level', 2);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (3, 1, 'Low Level', 3);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (4, 2, 'No Flow', 1);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (5, 2, 'Reverse Flow', 2);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (6, 2, 'Loss of Containment', 3);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (7, 3, 'High Temperature', 1);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (8, 3, 'High Pressure', 2);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (9, 3, 'Low Level', 3);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (10, 4, 'High Pressure', 1);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (11, 4, 'High Level', 2);
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (12, 4, 'Low Temperature', 3);

INSERT INTO node_drawings (node_id, drawing_id) SELECT 1, id FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO node_drawings (node_id, drawing_id) SELECT 2, id FROM drawings WHERE drawing_number = 'P&ID 001 BAY SIDE PUMPS';
INSERT INTO node_drawings (node_id, drawing_id) SELECT 2, id FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';
INSERT INTO node_drawings (node_id, drawing_id) SELECT 3, id FROM drawings WHERE drawing_number = 'P&ID 003 STABILISER FEED HEATER';
INSERT INTO node_drawings (node_id, drawing_id) SELECT 4, id FROM drawings WHERE drawing_number = 'P&ID 004 FUEL GAS KO DRUM';
INSERT INTO node_drawings (node_id, drawing_id) SELECT 4, id FROM drawings WHERE drawing_number = 'P&ID 002 INLET SEPARATOR';

-- Causes with their likelihood before safeguards
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (1, 1, 'PV-1011 fails closed, or the gas outlet is blocked by a trip of the export compressors', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (2, 1, 'Gas outlet isolation valve left closed after maintenance', 2);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (3, 2, 'LV-1012 fails closed, or P-101A/B trip', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (4, 2, 'Liquid slug from the pipeline during pigging', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (5, 3, 'LV-1012 fails open', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (6, 4, 'Running pump trips and the standby pump fails to start', 4);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (7, 4, 'Discharge valve closed in error while the pump runs (dead-heading)', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (8, 5, 'Discharge check valve of the stopped pump passes', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (9, 6, 'Mechanical seal failure on P-101A/B', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (10, 7, 'TV-1031 fails open or TIC-1033 fault', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (11, 8, 'Tube rupture in E-102', 1);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (12, 9, 'LV-1035 fails open', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (13, 10, 'PV-1041A fails open', 3);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (14, 11, 'Condensate carry-over from V-101 on high level', 2);
INSERT INTO causes (id, deviation_id, cause_text, likelihood_level_id) VALUES (15, 12, 'Letdown started with fuel gas heater E-103 out of service (Joule-Thomson cooling)', 3);

-- Consequences with their likelihood after safeguards, and their ratings per category
-- (category 1 People, 2 Environment, 3 Business; consequence levels 1 Minor .. 5 Catastrophic).
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (1, 1, 'Overpressure of V-101 beyond its design pressure; possible vessel rupture, release of gas and condensate, fire and explosion with multiple fatalities', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (2, 1, 'Loss of export gas; production loss', 3);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (3, 2, 'Overpressure of V-101 beyond its design pressure; possible vessel rupture, release of gas and condensate, fire and explosion with multiple fatalities', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (4, 3, 'Liquid carry-over into the gas outlet and fuel gas system; liquid at the H-201 burners, flame-out and firebox explosion', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (5, 4, 'Liquid carry-over into the gas outlet and fuel gas system; liquid at the H-201 burners, flame-out and firebox explosion', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (6, 5, 'Gas blowby into the P-101 suction; pump cavitation and seal damage, possible seal leak', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (7, 6, 'Loss of condensate transfer; V-101 level rises (see Node 1, High Level)', 3);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (8, 7, 'Pump overheats at zero flow; seal failure and release of flammable condensate in the pump bay, fire', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (9, 8, 'Reverse rotation of the stopped pump; seal and bearing damage. Suction piping is rated for full discharge pressure', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (10, 9, 'Release of flashing condensate in the pump bay; vapour cloud, fire or explosion with one or two operators exposed', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (11, 10, 'Condensate vaporises in E-102; high pressure in V-102, vapour load to the LP flare and off-specification product', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (12, 11, 'Condensate at 40 barg enters the 12 barg hot oil circuit; overpressure and rupture of the hot oil system, fire', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (13, 12, 'Gas blowby into atmospheric storage tank T-301; tank overpressure, roof failure and a large tank fire', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (14, 13, 'Overpressure of V-103 and the fuel gas system (design 15 barg) with 62 barg gas; rupture and fire', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (15, 14, 'Liquid carry-over into the gas outlet and fuel gas system; liquid at the H-201 burners, flame-out and firebox explosion', 1);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (16, 15, 'Metal temperature below -29 degC downstream of PV-1041A/B; brittle fracture of carbon steel piping and gas release', 2);
INSERT INTO consequences (id, cause_id, consequence_text, likelihood_after_level_id) VALUES (17, 15, 'Hydrates block the letdown valves; loss of fuel gas and plant trip', 3);

INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (1, 1, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (1, 2, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (1, 3, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (2, 1, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (2, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (2, 3, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (3, 1, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (3, 2, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (3, 3, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (4, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (4, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (4, 3, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (5, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (5, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (5, 3, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (6, 1, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (6, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (6, 3, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (7, 1, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (7, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (7, 3, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (8, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (8, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (8, 3, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (9, 1, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (9, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (9, 3, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (10, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (10, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (10, 3, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (11, 1, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (11, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (11, 3, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (12, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (12, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (12, 3, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (13, 1, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (13, 2, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (13, 3, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (14, 1, 5);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (14, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (14, 3, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (15, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (15, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (15, 3, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (16, 1, 4);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (16, 2, 2);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (16, 3, 3);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (17, 1, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (17, 2, 1);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id) VALUES (17, 3, 3);

-- Safeguards
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 'PIC-1011 controls V-101 pressure through PV-1011, with high pressure alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 'PAHH-1011 closes SDV-1001 (SIL 2, independent of the control system)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 'PSV-1010A/B set at 85 barg, sized for a blocked gas outlet');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (2, 'Pre-start-up valve line-up checklist in the permit to work close-out');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (2, 'PAHH-1011 closes SDV-1001 (SIL 2, independent of the control system)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (2, 'PSV-1010A/B set at 85 barg, sized for a blocked gas outlet');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (3, 'LIC-1012 high level alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (3, 'LAHH-1012 closes SDV-1001');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (3, 'Standby pump auto-starts on low discharge pressure (PALL-1023)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (4, 'Pigging procedure: V-101 level below 40 % before the pig arrives, slug volume limited by pig speed');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (4, 'LAHH-1012 closes SDV-1001');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (5, 'LALL-1015 closes LV-1012 and trips P-101A/B');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (5, 'LIC-1012 low level alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (6, 'Standby pump auto-starts on low discharge pressure (PALL-1023)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (6, 'LIC-1012 high level alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (7, 'Minimum flow recycle to V-101 through RO-1026');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (7, 'Operating procedure NE-OP-1101');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (8, 'Check valve on each pump discharge');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (8, 'Suction piping and pump casings rated for the full discharge pressure (class A3A)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (9, 'Double mechanical seals with barrier fluid pressure alarm');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (9, 'Confirmed gas detection in the pump bay trips P-101A/B and closes SDV-1001');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (9, 'Pump bay open on three sides, naturally ventilated');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (10, 'TAH-1033 high temperature alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (10, 'PV-1034 relieves V-102 to the LP flare');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (11, 'PSV-1032 on the hot oil return (sized for thermal expansion only)');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (11, 'Hot oil expansion drum high level alarm');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (12, 'LIC-1035 low level alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (12, 'T-301 breather valve and emergency vent hatch');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (13, 'PIC-1043 high pressure alarm in the CCR');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (13, 'PSV-1042 set at 15 barg');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (14, 'LSHH-1045 closes SDV-1046');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (14, 'LAHH-1012 closes SDV-1001');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (14, 'Mist eliminator pad in V-103');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (15, 'Start-up procedure: E-103 in service before the letdown is opened');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (15, 'Piping downstream of PV-1041A/B is low-temperature carbon steel');

-- Notes on causes
INSERT INTO review_notes (cause_id, note_text) VALUES (1, 'Export compressor trips happened twice in 2025; both were handled by PIC-1011 without PAHH-1011 acting.');
INSERT INTO review_notes (cause_id, note_text) VALUES (4, 'Largest recorded slug 9 m3 (2024 intelligent pig run).');
INSERT INTO review_notes (cause_id, note_text) VALUES (7, 'Team noted the recycle hand valve is not shown car-sealed on revision B of P&ID 001.');
INSERT INTO review_notes (cause_id, note_text) VALUES (11, 'Two-thirds rule does not apply: hot oil test pressure is below the condensate design pressure.');
INSERT INTO review_notes (cause_id, note_text) VALUES (15, 'Operations confirm E-103 has been bypassed during two winter start-ups.');

-- Actions: numbered as the register shows them; some answer several causes.
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (1, 'Confirm that the PSV-1010A/B relief load for a blocked gas outlet covers the pipeline packing rate during pigging, and update relief study NE-CALC-2110.', 3, '2026-05-29', (SELECT id FROM action_statuses WHERE status_text = 'In Progress'), 1);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (2, 'Confirm that RO-1026 passes the vendor minimum continuous stable flow with both pumps running on a closed discharge, and car-seal the recycle hand valve open.', 5, '2026-04-17', (SELECT id FROM action_statuses WHERE status_text = 'Closed'), 2);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (3, 'Revise operating procedure NE-OP-1101: confirm the minimum flow recycle is open before start-up, forbid closing both discharge valves on a running pump, and add the seal leak response.', 4, '2026-04-03', (SELECT id FROM action_statuses WHERE status_text = 'Closed'), 3);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (4, 'Check whether PSV-1032 covers a tube rupture in E-102 (condensate 40 barg into the 12 barg hot oil circuit); resize the valve and its outlet if it does not.', 3, '2026-04-24', (SELECT id FROM action_statuses WHERE status_text = 'Closed'), 4);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (5, 'Add a high-high temperature trip on E-102 outlet closing TV-1031, independent of TIC-1033, and add it to cause and effect chart NE-CE-1001.', 5, '2026-06-30', (SELECT id FROM action_statuses WHERE status_text = 'Resolved'), 5);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (6, 'Assess gas blowby from V-102 into storage tank T-301 with LV-1035 fully open: confirm the T-301 emergency vent capacity, or add a low-low level trip closing a shutdown valve on the V-102 liquid outlet.', 3, '2026-06-12', (SELECT id FROM action_statuses WHERE status_text = 'Open'), 6);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (7, 'Verify the PSV-1042 capacity for PV-1041A failing fully open at the maximum upstream pressure; if it is not enough, propose a high-integrity pressure protection system for the letdown.', 5, '2026-06-30', (SELECT id FROM action_statuses WHERE status_text = 'Open'), 7);
INSERT INTO actions (id, action_text, responsible_id, due_date, status_id, action_num) VALUES (8, 'Confirm that the piping downstream of PV-1041A/B is rated for the lowest Joule-Thomson temperature at start-up, and add a low temperature alarm on the letdown outlet with a start-up interlock on E-103.', 3, '2026-05-15', (SELECT id FROM action_statuses WHERE status_text = 'In Progress'), 8);

INSERT INTO cause_actions (cause_id, action_id) VALUES (1, 1);
INSERT INTO cause_actions (cause_id, action_id) VALUES (2, 1);
INSERT INTO cause_actions (cause_id, action_id) VALUES (4, 1);
INSERT INTO cause_actions (cause_id, action_id) VALUES (6, 2);
INSERT INTO cause_actions (cause_id, action_id) VALUES (7, 2);
INSERT INTO cause_actions (cause_id, action_id) VALUES (7, 3);
INSERT INTO cause_actions (cause_id, action_id) VALUES (9, 3);
INSERT INTO cause_actions (cause_id, action_id) VALUES (11, 4);
INSERT INTO cause_actions (cause_id, action_id) VALUES (10, 5);
INSERT INTO cause_actions (cause_id, action_id) VALUES (12, 6);
INSERT INTO cause_actions (cause_id, action_id) VALUES (13, 7);
INSERT INTO cause_actions (cause_id, action_id) VALUES (15, 8);

-- Closeouts: three closed with their evidence, one resolved and awaiting approval.
INSERT INTO action_closeouts (id, action_id, doc_number, revision, response, originator_id, reviewer_id, approver_id, client_approver_id) VALUES (1, 2, 'NE-TQ-0415', '0', 'RO-1026 passes 12.4 m3/h with one pump and 24 m3/h with two pumps in parallel on a closed discharge, above the vendor minimum continuous stable flow of 11 m3/h per pump. The recycle hand valve is car-sealed open and entered in the car-seal register; P&ID 001 updated at revision C.', 5, 3, 1, 6);
INSERT INTO action_closeouts (id, action_id, doc_number, revision, response, originator_id, reviewer_id, approver_id, client_approver_id) VALUES (2, 3, 'NE-OP-1101', 'B', 'Procedure NE-OP-1101 revised to B: step 4.4 confirms the recycle is open before start-up, step 5.4 forbids closing both discharge valves on a running pump, and section 7 gives the seal leak response. All four shift teams were briefed.', 4, 1, 3, 6);
INSERT INTO action_closeouts (id, action_id, doc_number, revision, response, originator_id, reviewer_id, approver_id, client_approver_id) VALUES (3, 4, 'NE-CALC-2207', '0', 'Calculation NE-CALC-2207 shows the tube rupture load (21,400 kg/h) is far above the capacity of the existing PSV-1032 (2,900 kg/h). PSV-1032 is replaced by a 3" x 4" L-orifice valve discharging to the closed flare header under change MOC-2026-031.', 3, 5, 1, 6);
INSERT INTO action_closeouts (id, action_id, doc_number, revision, response, originator_id, reviewer_id, approver_id, client_approver_id) VALUES (4, 5, 'NE-CE-1001', 'C', 'TAHH-1033 added on a separate transmitter in the safety system, closing TV-1031; cause and effect chart NE-CE-1001 revised to C. Awaiting the SIL verification before approval.', 5, 3, NULL, NULL);

INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (1, 'Car-seal register entry CS-0187 raised 2026-04-09.');
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (2, 'Briefing attendance sheets are filed with the procedure.');
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (3, 'Hot oil return line upgraded to 6 inch up to the first isolation valve.');
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (3, 'New PSV to be installed at the 2026 shutdown; until then hot oil circulation pressure is kept below 6 barg (operating instruction OI-26-07).');
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (4, 'SIL verification report due 2026-06-15.');

UPDATE action_closeout_attachments SET closeout_id = 1, revision = '0', description = 'Technical query response: RO-1026 sizing and car seal' WHERE document_number = 'NE-TQ-0415 P-101 MINIMUM FLOW';
UPDATE action_closeout_attachments SET closeout_id = 2, revision = 'B', description = 'Procedure change record for NE-OP-1101 revision B' WHERE document_number = 'NE-OP-1101 REV B CHANGE RECORD';
UPDATE action_closeout_attachments SET closeout_id = 3, revision = '0', description = 'E-102 tube rupture relief load check' WHERE document_number = 'NE-CALC-2207 E-102 TUBE RUPTURE RELIEF CHECK';
INSERT INTO action_closeout_attachment_annotations (attachment_id, kind, page_index, x, y, x2, y2, arrow, text, colour, font_size, rotation) SELECT id, 'text', 0, 340, 120, NULL, NULL, NULL, 'Accepted - M. Ashdale 2026-04-14', '#008000', 11, 0 FROM action_closeout_attachments WHERE document_number = 'NE-CALC-2207 E-102 TUBE RUPTURE RELIEF CHECK';

-- Revision history of the minutes
INSERT INTO minutes_revs (Revision, description, originator, reviewer, approver, org_date, client_approver, client_date, rev_order) VALUES ('A', 'Issued for Review', 'Daniel Okafor, HAZOP Scribe, Kestrel Process Safety Ltd.', 'Eleanor Marsh, HAZOP Chair, Kestrel Process Safety Ltd.', 'Eleanor Marsh, HAZOP Chair, Kestrel Process Safety Ltd.', '2026-03-20', '', '', 1);
INSERT INTO minutes_revs (Revision, description, originator, reviewer, approver, org_date, client_approver, client_date, rev_order) VALUES ('0', 'Issued for Use', 'Daniel Okafor, HAZOP Scribe, Kestrel Process Safety Ltd.', 'Eleanor Marsh, HAZOP Chair, Kestrel Process Safety Ltd.', 'Eleanor Marsh, HAZOP Chair, Kestrel Process Safety Ltd.', '2026-03-31', 'Morgan Ashdale, Process Safety Manager, Nimbo Energy Ltd.', '2026-04-02', 2);
