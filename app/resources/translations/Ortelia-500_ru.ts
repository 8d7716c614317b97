<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QBusTraceLine</name>
    <message>
        <source>heartbeat</source>
        <translation>heartbeat</translation>
    </message>
    <message>
        <source>SDO upload</source>
        <translation>SDO чтение</translation>
    </message>
    <message>
        <source>SDO download</source>
        <translation>SDO запись</translation>
    </message>
    <message>
        <source>SDO segment</source>
        <translation>SDO сегмент</translation>
    </message>
    <message>
        <source>SDO abort</source>
        <translation>SDO отказ</translation>
    </message>
    <message>
        <source>PDO</source>
        <translation>PDO</translation>
    </message>
    <message>
        <source>SYNC</source>
        <translation>SYNC</translation>
    </message>
    <message>
        <source>NMT</source>
        <translation>NMT</translation>
    </message>
    <message>
        <source>EMCY</source>
        <translation>EMCY</translation>
    </message>
    <message>
        <source>other</source>
        <translation>прочее</translation>
    </message>
    <message>
        <source>boot-up</source>
        <translation>загрузка</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>останов</translation>
    </message>
    <message>
        <source>operational</source>
        <translation>рабочий режим</translation>
    </message>
    <message>
        <source>pre-operational</source>
        <translation>предрабочий режим</translation>
    </message>
    <message>
        <source>state 0x%1</source>
        <translation>состояние 0x%1</translation>
    </message>
    <message>
        <source>start</source>
        <translation>пуск</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>останов</translation>
    </message>
    <message>
        <source>enter pre-operational</source>
        <translation>в предрабочий режим</translation>
    </message>
    <message>
        <source>reset node</source>
        <translation>сброс узла</translation>
    </message>
    <message>
        <source>reset communication</source>
        <translation>сброс связи</translation>
    </message>
    <message>
        <source>command 0x%1</source>
        <translation>команда 0x%1</translation>
    </message>
    <message>
        <source>SDO frame too short</source>
        <translation>кадр SDO слишком короткий</translation>
    </message>
    <message>
        <source>SDO upload request %1</source>
        <translation>SDO запрос чтения %1</translation>
    </message>
    <message>
        <source>SDO upload %1 = %2</source>
        <translation>SDO чтение %1 = %2</translation>
    </message>
    <message>
        <source>SDO upload %1, %2 bytes follow</source>
        <translation>SDO чтение %1, далее %2 байт</translation>
    </message>
    <message>
        <source>SDO upload %1, segmented</source>
        <translation>SDO чтение %1, по сегментам</translation>
    </message>
    <message>
        <source>SDO download %1 confirmed</source>
        <translation>SDO запись %1 подтверждена</translation>
    </message>
    <message>
        <source>SDO download %1 = %2</source>
        <translation>SDO запись %1 = %2</translation>
    </message>
    <message>
        <source>SDO download %1, %2 bytes follow</source>
        <translation>SDO запись %1, далее %2 байт</translation>
    </message>
    <message>
        <source>SDO download %1, segmented</source>
        <translation>SDO запись %1, по сегментам</translation>
    </message>
    <message>
        <source>SDO upload segment, toggle %1: %2</source>
        <translation>SDO сегмент чтения, бит чередования %1: %2</translation>
    </message>
    <message>
        <source>SDO download segment, toggle %1: %2</source>
        <translation>SDO сегмент записи, бит чередования %1: %2</translation>
    </message>
    <message>
        <source>, last</source>
        <translation>, последний</translation>
    </message>
    <message>
        <source>SDO download segment confirmed, toggle %1</source>
        <translation>SDO сегмент записи подтверждён, бит чередования %1</translation>
    </message>
    <message>
        <source>SDO upload segment request, toggle %1</source>
        <translation>SDO запрос сегмента чтения, бит чередования %1</translation>
    </message>
    <message>
        <source>SDO abort %1: %2</source>
        <translation>SDO отказ %1: %2</translation>
    </message>
    <message>
        <source>SDO command 0x%1</source>
        <translation>SDO команда 0x%1</translation>
    </message>
    <message>
        <source>remote request</source>
        <translation>удалённый запрос</translation>
    </message>
    <message>
        <source>heartbeat without state</source>
        <translation>heartbeat без состояния</translation>
    </message>
    <message>
        <source>heartbeat: %1</source>
        <translation>heartbeat: %1</translation>
    </message>
    <message>
        <source>SYNC, counter %1</source>
        <translation>SYNC, счётчик %1</translation>
    </message>
    <message>
        <source>NMT without command</source>
        <translation>NMT без команды</translation>
    </message>
    <message>
        <source>NMT %1</source>
        <translation>NMT %1</translation>
    </message>
    <message>
        <source>NMT %1, all nodes</source>
        <translation>NMT %1, все узлы</translation>
    </message>
    <message>
        <source>EMCY error code %1, error register 0x%2</source>
        <translation>EMCY код ошибки %1, регистр ошибок 0x%2</translation>
    </message>
    <message>
        <source>EMCY error code %1</source>
        <translation>EMCY код ошибки %1</translation>
    </message>
    <message>
        <source>node %1: %2</source>
        <translation>узел %1: %2</translation>
    </message>
    <message>
        <source>error frame, class 0x%1</source>
        <translation>кадр ошибки, класс 0x%1</translation>
    </message>
</context>
<context>
    <name>QBusTraceModel</name>
    <message>
        <source>remote, %1 bytes</source>
        <translation>удалённый запрос, %1 байт</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>отправлено</translation>
    </message>
    <message>
        <source>received</source>
        <translation>принято</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Направление</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Decoded</source>
        <translation>Расшифровка</translation>
    </message>
    <message>
        <source>error</source>
        <translation>ошибка</translation>
    </message>
</context>
<context>
    <name>QBusTraceWindow</name>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Bus trace</source>
        <translation>Трассировка шины</translation>
    </message>
    <message>
        <source>Kinds</source>
        <translation>Виды</translation>
    </message>
    <message>
        <source>While paused, the trace records nothing</source>
        <translation>Во время паузы трассировка ничего не записывает</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Search (Enter: next, Shift+Enter: previous)</source>
        <translation>Поиск (Enter: следующее, Shift+Enter: предыдущее)</translation>
    </message>
    <message>
        <source>Save as…</source>
        <translation>Сохранить как…</translation>
    </message>
    <message>
        <source>Saves the bus lines shown in candump -l format</source>
        <translation>Сохраняет показанные строки шины в формате candump -l</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Node:</source>
        <translation>Узел:</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>%1 lines shown, %2 kept (at most %3)</source>
        <translation>Показано строк: %1, хранится: %2 (не более %3)</translation>
    </message>
    <message>
        <source>; %1 older lines gone</source>
        <translation>; старых строк удалено: %1</translation>
    </message>
    <message>
        <source>; %1 lines not recorded while paused</source>
        <translation>; не записано во время паузы: %1</translation>
    </message>
    <message>
        <source>"%1" not found</source>
        <translation>«%1» не найдено</translation>
    </message>
    <message>
        <source>Save bus trace</source>
        <translation>Сохранить трассировку шины</translation>
    </message>
    <message>
        <source>candump log (*.log);;All files (*)</source>
        <translation>Журнал candump (*.log);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Saved to %1</source>
        <translation>Сохранено в %1</translation>
    </message>
    <message>
        <source>%1 Choose another place and try again.</source>
        <translation>%1 Выберите другое место и повторите попытку.</translation>
    </message>
    <message>
        <source>Saves the bus lines shown in candump -l, ASC or TRC format</source>
        <translation>Сохраняет показанные строки шины в формате candump -l, ASC или TRC</translation>
    </message>
    <message>
        <source>Live bus</source>
        <translation>Живая шина</translation>
    </message>
    <message>
        <source>Record to file…</source>
        <translation>Запись в файл…</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>Открыть…</translation>
    </message>
    <message>
        <source>Shows a saved trace (candump -l, ASC or TRC) in place of the live bus</source>
        <translation>Показывает сохранённую трассировку (candump -l, ASC или TRC) вместо живой шины</translation>
    </message>
    <message>
        <source>Leaves the file and shows the live bus again</source>
        <translation>Закрывает файл и снова показывает живую шину</translation>
    </message>
    <message>
        <source>Records every frame heard to a file until you stop it, also while the view is paused or shows a file</source>
        <translation>Записывает в файл каждый услышанный кадр, пока запись не остановлена, в том числе во время паузы и при показе файла</translation>
    </message>
    <message>
        <source>Record bus trace to</source>
        <translation>Записывать трассировку шины в</translation>
    </message>
    <message>
        <source>; recording to %1: %2 frames</source>
        <translation>; запись в %1: кадров %2</translation>
    </message>
    <message>
        <source>Cannot open "%1": %2.</source>
        <translation>Не удаётся открыть «%1»: %2.</translation>
    </message>
    <message>
        <source>"%1" is no bus trace in candump -l, ASC or TRC format.</source>
        <translation>«%1» не является трассировкой шины в формате candump -l, ASC или TRC.</translation>
    </message>
    <message>
        <source>Cannot read "%1": %2</source>
        <translation>Не удаётся прочитать «%1»: %2</translation>
    </message>
    <message>
        <source>File %1 (%2): %3 frames from %4, not the live bus.</source>
        <translation>Файл %1 (%2): кадров %3 начиная с %4, это не живая шина.</translation>
    </message>
    <message>
        <source>File %1 (%2): %3 frames, not the live bus.</source>
        <translation>Файл %1 (%2): кадров %3, это не живая шина.</translation>
    </message>
    <message>
        <source>%1 lines that are no classic CAN frame were left out.</source>
        <translation>Пропущено строк, не являющихся классическими кадрами CAN: %1.</translation>
    </message>
    <message>
        <source>Open bus trace</source>
        <translation>Открыть трассировку шины</translation>
    </message>
    <message>
        <source>Bus traces (*.log *.asc *.trc);;All files (*)</source>
        <translation>Трассировки шины (*.log *.asc *.trc);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Остановить запись</translation>
    </message>
    <message>
        <source>Recorded %1 frames to %2</source>
        <translation>Записано кадров: %1 в %2</translation>
    </message>
    <message>
        <source>The recording stopped. %1</source>
        <translation>Запись остановлена. %1</translation>
    </message>
</context>
<context>
    <name>QCalibrationCertificate</name>
    <message>
        <source>Calibration certificate</source>
        <translation>Свидетельство о калибровке</translation>
    </message>
    <message>
        <source>Product code</source>
        <translation>Код изделия</translation>
    </message>
    <message>
        <source>Module name</source>
        <translation>Наименование модуля</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Firmware version</source>
        <translation>Версия ПО</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>Узел</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Module kind</source>
        <translation>Тип модуля</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>Дата и время</translation>
    </message>
    <message>
        <source>Technician</source>
        <translation>Исполнитель</translation>
    </message>
    <message>
        <source>Reference instrument</source>
        <translation>Эталонный прибор</translation>
    </message>
    <message>
        <source>Instrument serial number</source>
        <translation>Заводской номер прибора</translation>
    </message>
    <message>
        <source>Instrument certificate due</source>
        <translation>Поверка прибора действительна до</translation>
    </message>
    <message>
        <source>Tolerance</source>
        <translation>Допуск</translation>
    </message>
    <message>
        <source>±%1 % of span (±%2 mA)</source>
        <translation>±%1 % диапазона (±%2 мА)</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Канал</translation>
    </message>
    <message>
        <source>Nominal, mA</source>
        <translation>Номинал, мА</translation>
    </message>
    <message>
        <source>As found, mA</source>
        <translation>До калибровки, мА</translation>
    </message>
    <message>
        <source>Error as found, mA</source>
        <translation>Погрешность до, мА</translation>
    </message>
    <message>
        <source>As found</source>
        <translation>До калибровки</translation>
    </message>
    <message>
        <source>As left, mA</source>
        <translation>После калибровки, мА</translation>
    </message>
    <message>
        <source>Error as left, mA</source>
        <translation>Погрешность после, мА</translation>
    </message>
    <message>
        <source>As left</source>
        <translation>После калибровки</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>годен</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>не годен</translation>
    </message>
    <message>
        <source>As found: %1. As left: %2.</source>
        <translation>До калибровки: %1. После калибровки: %2.</translation>
    </message>
    <message>
        <source>Signature of the technician:</source>
        <translation>Подпись исполнителя:</translation>
    </message>
    <message>
        <source>no workbook</source>
        <translation>книга не создана</translation>
    </message>
    <message>
        <source>%1 °C</source>
        <translation>%1 °C</translation>
    </message>
    <message>
        <source>%1 % RH</source>
        <translation>%1 % отн. влажн.</translation>
    </message>
    <message>
        <source>temperature %1, humidity %2</source>
        <translation>температура %1, влажность %2</translation>
    </message>
    <message>
        <source>received in working order; as found %1</source>
        <translation>получен в рабочем состоянии; до калибровки %1</translation>
    </message>
    <message>
        <source>within tolerance</source>
        <translation>в пределах допуска</translation>
    </message>
    <message>
        <source>out of tolerance</source>
        <translation>вне допуска</translation>
    </message>
    <message>
        <source>Certificate No. %1</source>
        <translation>Сертификат № %1</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Страница %1 из %2</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>Выдан</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Customer</source>
        <translation>Заказчик</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Date of calibration</source>
        <translation>Дата калибровки</translation>
    </message>
    <message>
        <source>Date of issue</source>
        <translation>Дата выдачи</translation>
    </message>
    <message>
        <source>Procedure</source>
        <translation>Методика</translation>
    </message>
    <message>
        <source>%1, version %2</source>
        <translation>%1, версия %2</translation>
    </message>
    <message>
        <source>Environment</source>
        <translation>Условия</translation>
    </message>
    <message>
        <source>Error, mA</source>
        <translation>Погрешность, мА</translation>
    </message>
    <message>
        <source>U, mA</source>
        <translation>U, мА</translation>
    </message>
    <message>
        <source>TUR</source>
        <translation>TUR</translation>
    </message>
    <message>
        <source>Verdict as found</source>
        <translation>Вывод до калибровки</translation>
    </message>
    <message>
        <source>Verdict as left</source>
        <translation>Вывод после калибровки</translation>
    </message>
    <message>
        <source>left as found</source>
        <translation>оставлен без подстройки</translation>
    </message>
    <message>
        <source>incomplete</source>
        <translation>не завершено</translation>
    </message>
    <message>
        <source>Channel %1 at %2 mA: the test uncertainty ratio is %3:1, under 4:1.</source>
        <translation>Канал %1 при %2 мА: отношение допуска к неопределённости %3:1, меньше 4:1.</translation>
    </message>
    <message>
        <source>Decision rule: %1.</source>
        <translation>Правило принятия решения: %1.</translation>
    </message>
    <message>
        <source>The expanded uncertainty U is stated for a coverage factor k = 2 (about 95 % coverage); it combines the reference instrument's stated accuracy, the module's resolution (one code step) and the spread of the captured samples.</source>
        <translation>Расширенная неопределённость U указана для коэффициента охвата k = 2 (вероятность около 95 %); она включает заявленную точность эталона, разрешение модуля (один шаг кода) и разброс снятых отсчётов.</translation>
    </message>
    <message>
        <source>Traceability: the measurements are traceable to national measurement standards through the reference instrument %1 %2, serial number %3, calibration certificate %4, valid until %5 (accuracy ±(%6 % of reading + %7 mA)).</source>
        <translation>Прослеживаемость: измерения прослеживаются к национальным эталонам через эталонный прибор %1 %2, заводской номер %3, сертификат калибровки %4, действителен до %5 (точность ±(%6 % от показания + %7 мА)).</translation>
    </message>
    <message>
        <source>The reference instrument was past its due date; reason recorded: %1</source>
        <translation>Срок калибровки эталона истёк; записанная причина: %1</translation>
    </message>
    <message>
        <source>Writes into the module: audit trail records %1.</source>
        <translation>Записи в модуль: записи журнала аудита %1.</translation>
    </message>
    <message>
        <source>The results relate only to the item calibrated. This certificate shall not be reproduced except in full without the written approval of the issuer.</source>
        <translation>Результаты относятся только к откалиброванному изделию. Сертификат не может быть воспроизведён иначе как полностью без письменного согласия выдавшей организации.</translation>
    </message>
    <message>
        <source>Authorised signatory: %1, %2</source>
        <translation>Уполномоченное лицо: %1, %2</translation>
    </message>
    <message>
        <source>Signature:</source>
        <translation>Подпись:</translation>
    </message>
</context>
<context>
    <name>QCalibrationFile</name>
    <message>
        <source>product code %1</source>
        <translation>код изделия %1</translation>
    </message>
    <message>
        <source>values of "%1"</source>
        <translation>значения «%1»</translation>
    </message>
    <message>
        <source>"%1" is not a calibration file.</source>
        <translation>«%1» не является файлом калибровки.</translation>
    </message>
    <message>
        <source>"%1" belongs to another product (%2), not to this "%3" module.</source>
        <translation>«%1» относится к другому изделию (%2), а не к этому модулю «%3».</translation>
    </message>
    <message>
        <source>"%1" is larger than any calibration file.</source>
        <translation>«%1» больше любого файла калибровки.</translation>
    </message>
    <message>
        <source>"%1": JSON syntax error at line %2 (%3).</source>
        <translation>«%1»: синтаксическая ошибка JSON в строке %2 (%3).</translation>
    </message>
    <message>
        <source>"%1" holds a damaged value.</source>
        <translation>«%1» содержит повреждённое значение.</translation>
    </message>
    <message>
        <source>"%1" holds a binary value at key "%2".</source>
        <translation>«%1» содержит двоичное значение в ключе «%2».</translation>
    </message>
    <message>
        <source>Incorrect information for import into the current module</source>
        <translation>Некорректные данные для импорта в текущий модуль</translation>
    </message>
    <message>
        <source>Missing keys: %1</source>
        <translation>Отсутствуют ключи: %1</translation>
    </message>
    <message>
        <source>Invalid values: %1</source>
        <translation>Недопустимые значения: %1</translation>
    </message>
    <message>
        <source>calibration files end in .ini, .conf or .json</source>
        <translation>файлы калибровки имеют расширение .ini, .conf или .json</translation>
    </message>
</context>
<context>
    <name>QCalibrationHistoryView</name>
    <message>
        <source>Calibration history - %1, serial number %2</source>
        <translation>История калибровок - %1, заводской номер %2</translation>
    </message>
    <message>
        <source>Next calibration due: %1</source>
        <translation>Следующая калибровка: до %1</translation>
    </message>
    <message>
        <source>No completed calibration is recorded for this module.</source>
        <translation>Для этого модуля нет завершённых калибровок.</translation>
    </message>
    <message numerus="yes">
        <source>%n damaged line(s) of the history file were skipped.</source>
        <translation>
            <numerusform>Пропущена %n повреждённая строка файла истории.</numerusform>
            <numerusform>Пропущены %n повреждённые строки файла истории.</numerusform>
            <numerusform>Пропущено %n повреждённых строк файла истории.</numerusform>
        </translation>
    </message>
    <message>
        <source>As-found error per channel, mA</source>
        <translation>Погрешность до калибровки по каналам, мА</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Error, mA</source>
        <translation>Погрешность, мА</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>Канал %1</translation>
    </message>
    <message>
        <source>Tolerance</source>
        <translation>Допуск</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>Дата и время</translation>
    </message>
    <message>
        <source>Technician</source>
        <translation>Исполнитель</translation>
    </message>
    <message>
        <source>Reference instrument</source>
        <translation>Эталонный прибор</translation>
    </message>
    <message>
        <source>Tolerance, mA</source>
        <translation>Допуск, мА</translation>
    </message>
    <message>
        <source>As found</source>
        <translation>До калибровки</translation>
    </message>
    <message>
        <source>As left</source>
        <translation>После калибровки</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <source>overdue</source>
        <translation>калибровка просрочена</translation>
    </message>
    <message>
        <source>Configured interval: %1 days.</source>
        <translation>Установленный интервал: %1 дн.</translation>
    </message>
    <message>
        <source>Suggested from drift: %1 days (channel %2 drifts %3 mA a year; expected drift kept within %4 % of the tolerance).</source>
        <translation>По дрейфу предлагается: %1 дн. (канал %2 дрейфует на %3 мА в год; ожидаемый дрейф не более %4 % допуска).</translation>
    </message>
    <message>
        <source>No interval can be suggested yet: that takes two calibrations that count.</source>
        <translation>Интервал пока не предложить: нужны две засчитанные калибровки.</translation>
    </message>
    <message>
        <source>Restore the values before the selected run...</source>
        <translation>Вернуть значения до выбранной калибровки...</translation>
    </message>
    <message>
        <source>Verify audit trail</source>
        <translation>Проверить журнал аудита</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Сертификат</translation>
    </message>
    <message>
        <source>Audit trail records</source>
        <translation>Записи журнала аудита</translation>
    </message>
</context>
<context>
    <name>QCalibrationMenu</name>
    <message>
        <source>Calibration &amp;wizard...</source>
        <translation>&amp;Мастер калибровки...</translation>
    </message>
    <message>
        <source>Calibration &amp;history...</source>
        <translation>&amp;История калибровок...</translation>
    </message>
    <message>
        <source>Calibration wizard...</source>
        <translation>Мастер калибровки...</translation>
    </message>
    <message>
        <source>Calibration history...</source>
        <translation>История калибровок...</translation>
    </message>
    <message>
        <source>The run keeps no values to restore.</source>
        <translation>В этой калибровке нет значений для возврата.</translation>
    </message>
    <message>
        <source>Write back what the module held before the run of %1?
%2</source>
        <translation>Записать в модуль значения, которые он хранил до калибровки %1?
%2</translation>
    </message>
    <message>
        <source>Restore calibration</source>
        <translation>Возврат калибровки</translation>
    </message>
</context>
<context>
    <name>QCalibrationPrompts</name>
    <message>
        <source>Product code</source>
        <translation>Код изделия</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Наименование устройства</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Firmware version</source>
        <translation>Версия ПО</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>Узел</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Сохранено</translation>
    </message>
    <message>
        <source>Tool version</source>
        <translation>Версия программы</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>The file was saved from another unit (serial number %1) than module %2 (serial number %3). Load its calibration into this module?</source>
        <translation>Файл сохранён с другого экземпляра (серийный номер %1), а не с модуля %2 (серийный номер %3). Загрузить его калибровку в этот модуль?</translation>
    </message>
    <message>
        <source>Identity</source>
        <translation>Данные модуля</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Module</source>
        <translation>Модуль</translation>
    </message>
    <message>
        <source>Import for all</source>
        <translation>Импорт во все модули</translation>
    </message>
    <message>
        <source>The import will change these modules. Calibration points are copied to another unit only where ticked.</source>
        <translation>Импорт изменит эти модули. Калибровочные точки копируются в другой экземпляр только там, где отмечено.</translation>
    </message>
    <message>
        <source>Calibration points</source>
        <translation>Калибровочные точки</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>What is loaded</source>
        <translation>Что загружается</translation>
    </message>
</context>
<context>
    <name>QCalibrationRun</name>
    <message>
        <source>The module has no serial number.</source>
        <translation>У модуля нет заводского номера.</translation>
    </message>
    <message>
        <source>Cannot create the folder %1.</source>
        <translation>Не удалось создать папку %1.</translation>
    </message>
    <message>
        <source>current output</source>
        <translation>токовый выход</translation>
    </message>
    <message>
        <source>current input</source>
        <translation>токовый вход</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>завершена</translation>
    </message>
    <message>
        <source>write failed</source>
        <translation>запись не удалась</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>отменена</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>годен</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>не годен</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <source>%1 is no calibration history (%2 bytes); it was kept as %3 and the history begins anew.</source>
        <translation>%1 не является историей калибровок (%2 байт); он сохранён как %3, история начата заново.</translation>
    </message>
    <message>
        <source>Two-point calibration of 4-20 mA channels</source>
        <translation>Двухточечная калибровка каналов 4-20 мА</translation>
    </message>
    <message>
        <source>A reference instrument needs a serial number.</source>
        <translation>У эталонного прибора должен быть заводской номер.</translation>
    </message>
    <message>
        <source>conditional</source>
        <translation>условно</translation>
    </message>
    <message>
        <source>guarded acceptance, guard band w = U (k = 2): pass when |error| &lt;= tolerance - U, fail when |error| &gt; tolerance + U, conditional between</source>
        <translation>приёмка с защитной полосой w = U (k = 2): годен при |погрешность| &lt;= допуск - U, не годен при |погрешность| &gt; допуск + U, условно между ними</translation>
    </message>
    <message>
        <source>simple acceptance (shared risk): pass when |error| &lt;= tolerance, measurement uncertainty not taken into account</source>
        <translation>простая приёмка (разделённый риск): годен при |погрешность| &lt;= допуск, неопределённость измерения не учитывается</translation>
    </message>
    <message>
        <source>found within tolerance, left unadjusted</source>
        <translation>в допуске, оставлен без подстройки</translation>
    </message>
</context>
<context>
    <name>QCalibrationWizard</name>
    <message>
        <source>The module's page is gone.</source>
        <translation>Страница модуля закрыта.</translation>
    </message>
    <message>
        <source>Calibration wizard - %1</source>
        <translation>Мастер калибровки - %1</translation>
    </message>
    <message>
        <source>All channels</source>
        <translation>Все каналы</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>Канал %1</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Каналы:</translation>
    </message>
    <message>
        <source> % of span</source>
        <translation> % диапазона</translation>
    </message>
    <message>
        <source>Tolerance:</source>
        <translation>Допуск:</translation>
    </message>
    <message>
        <source>e.g. process calibrator</source>
        <translation>например, калибратор процессов</translation>
    </message>
    <message>
        <source>Reference instrument:</source>
        <translation>Эталонный прибор:</translation>
    </message>
    <message>
        <source>Instrument serial number:</source>
        <translation>Заводской номер прибора:</translation>
    </message>
    <message>
        <source>Instrument certificate due:</source>
        <translation>Поверка прибора действительна до:</translation>
    </message>
    <message>
        <source>Technician:</source>
        <translation>Исполнитель:</translation>
    </message>
    <message>
        <source>Reference meter reading, mA:</source>
        <translation>Показание эталонного прибора, мА:</translation>
    </message>
    <message>
        <source>Save certificate as PDF...</source>
        <translation>Сохранить свидетельство в PDF...</translation>
    </message>
    <message>
        <source>Save certificate as XLSX...</source>
        <translation>Сохранить свидетельство в XLSX...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The present value of output %1 is not known yet; wait for the page to be read and try again.</source>
        <translation>Текущее значение выхода %1 ещё не прочитано; дождитесь чтения страницы и повторите.</translation>
    </message>
    <message>
        <source>Calibrate current outputs: set-up</source>
        <translation>Калибровка токовых выходов: подготовка</translation>
    </message>
    <message>
        <source>Calibrate current inputs: set-up</source>
        <translation>Калибровка токовых входов: подготовка</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>The outputs will be driven</source>
        <translation>Выходы будут управляться мастером</translation>
    </message>
    <message>
        <source>The wizard will set output %1 to 4 mA and to 20 mA, one after the other, whatever the plant expects of them. Make sure the loads on these outputs may take that, or disconnect them, and connect the reference meter.

Each output gets its present value back when the wizard ends or is cancelled.</source>
        <translation>Мастер установит на выходе %1 по очереди 4 мА и 20 мА независимо от того, что ожидает установка. Убедитесь, что нагрузки этих выходов это допускают, или отключите их, и подключите эталонный прибор.

После завершения или отмены мастера каждому выходу будет возвращено текущее значение.</translation>
    </message>
    <message>
        <source>Drive the outputs</source>
        <translation>Управлять выходами</translation>
    </message>
    <message>
        <source>As found: check and write the new calibration</source>
        <translation>До калибровки: проверьте и запишите новую калибровку</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>As left: calibration finished</source>
        <translation>После калибровки: калибровка завершена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>As left</source>
        <translation>После калибровки</translation>
    </message>
    <message>
        <source>As found</source>
        <translation>До калибровки</translation>
    </message>
    <message>
        <source>%1: channel %2 at %3 mA</source>
        <translation>%1: канал %2, %3 мА</translation>
    </message>
    <message>
        <source>Apply %1 mA to channel %2.</source>
        <translation>Подайте %1 мА на канал %2.</translation>
    </message>
    <message>
        <source>Waiting for a reading...</source>
        <translation>Ожидание показаний...</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Зафиксировать</translation>
    </message>
    <message>
        <source>%1: output %2 at %3 mA</source>
        <translation>%1: выход %2, %3 мА</translation>
    </message>
    <message>
        <source>Output %1 is driven to %2 mA. Enter the current the reference meter shows.</source>
        <translation>На выходе %1 установлено %2 мА. Введите ток, который показывает эталонный прибор.</translation>
    </message>
    <message>
        <source>Output %1 could not be driven to %2 mA.</source>
        <translation>Не удалось установить %2 мА на выходе %1.</translation>
    </message>
    <message>
        <source>Reading: code %1 = %2 mA</source>
        <translation>Показание: код %1 = %2 мА</translation>
    </message>
    <message>
        <source>Stable: mean code %1</source>
        <translation>Стабильно: средний код %1</translation>
    </message>
    <message>
        <source>Settling: spread %1 codes (at most %2 for stable)</source>
        <translation>Установление: разброс %1 кодов (для стабильности не более %2)</translation>
    </message>
    <message>
        <source>Channel %1: the 4 mA and 20 mA measurements give no calibration (the 20 mA point must lie above the 4 mA point). Cancel and check the wiring.</source>
        <translation>Канал %1: измерения при 4 мА и 20 мА не дают калибровки (точка 20 мА должна быть выше точки 4 мА). Отмените и проверьте подключение.</translation>
    </message>
    <message>
        <source>The new calibration was not written completely: %1</source>
        <translation>Новая калибровка записана не полностью: %1</translation>
    </message>
    <message>
        <source>The module is not connected.</source>
        <translation>Модуль не подключён.</translation>
    </message>
    <message>
        <source>The page has no parameter %1.</source>
        <translation>На странице нет параметра %1.</translation>
    </message>
    <message>
        <source>The session ended.</source>
        <translation>Сеанс завершён.</translation>
    </message>
    <message>
        <source>The present value of output %1 is not known.</source>
        <translation>Текущее значение выхода %1 неизвестно.</translation>
    </message>
    <message>
        <source>Output %1 could not be set back to %2: %3. Set it on the page.</source>
        <translation>Не удалось вернуть выходу %1 значение %2: %3. Установите его на странице.</translation>
    </message>
    <message>
        <source>As found: within tolerance.</source>
        <translation>До калибровки: в пределах допуска.</translation>
    </message>
    <message>
        <source>As found: out of tolerance.</source>
        <translation>До калибровки: вне допуска.</translation>
    </message>
    <message>
        <source>Channel %1: new points %2 (4 mA) and %3 (20 mA), were %4 and %5.</source>
        <translation>Канал %1: новые точки %2 (4 мА) и %3 (20 мА), были %4 и %5.</translation>
    </message>
    <message>
        <source>Output %1: new gain %2, offset %3.</source>
        <translation>Выход %1: новый коэффициент %2, смещение %3.</translation>
    </message>
    <message>
        <source>Nothing has been written yet. Write stores the new calibration in the module; Cancel leaves the module as it is.</source>
        <translation>Пока ничего не записано. «Записать» сохранит новую калибровку в модуле; «Отмена» оставит модуль без изменений.</translation>
    </message>
    <message>
        <source>Next calibration due: %1</source>
        <translation>Следующая калибровка: до %1</translation>
    </message>
    <message>
        <source>Save certificate</source>
        <translation>Сохранить свидетельство</translation>
    </message>
    <message>
        <source>PDF document (*.pdf)</source>
        <translation>Документ PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Excel workbook (*.xlsx)</source>
        <translation>Книга Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>Certificate saved to %1</source>
        <translation>Свидетельство сохранено в %1</translation>
    </message>
    <message>
        <source>The module's serial number is not known: the run can be written and certified, but it cannot be kept in the calibration history.</source>
        <translation>Заводской номер модуля неизвестен: калибровку можно записать и оформить свидетельство, но её нельзя сохранить в истории калибровок.</translation>
    </message>
    <message>
        <source>The run was not kept in the calibration history: %1</source>
        <translation>Калибровка не сохранена в истории: %1</translation>
    </message>
    <message>
        <source>not written (the page is not ready)</source>
        <translation>не записано (страница ещё не готова)</translation>
    </message>
    <message>
        <source>Customer:</source>
        <translation>Заказчик:</translation>
    </message>
    <message>
        <source>Temperature, °C:</source>
        <translation>Температура, °C:</translation>
    </message>
    <message>
        <source>Relative humidity, %:</source>
        <translation>Относительная влажность, %:</translation>
    </message>
    <message>
        <source>(new instrument)</source>
        <translation>(новый прибор)</translation>
    </message>
    <message>
        <source>Reference instruments on record:</source>
        <translation>Эталонные приборы в учёте:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Модель:</translation>
    </message>
    <message>
        <source>Instrument certificate number:</source>
        <translation>Номер сертификата прибора:</translation>
    </message>
    <message>
        <source>Accuracy, % of reading:</source>
        <translation>Точность, % от показания:</translation>
    </message>
    <message>
        <source>Accuracy floor, mA:</source>
        <translation>Точность, постоянная часть, мА:</translation>
    </message>
    <message>
        <source>required when the certificate is past its due date</source>
        <translation>обязательно, если срок сертификата истёк</translation>
    </message>
    <message>
        <source>Reason for an overdue instrument:</source>
        <translation>Причина использования просроченного прибора:</translation>
    </message>
    <message>
        <source>Measure the selected point again</source>
        <translation>Измерить выбранную точку снова</translation>
    </message>
    <message>
        <source>Leave as found</source>
        <translation>Оставить без подстройки</translation>
    </message>
    <message>
        <source>"%1" is no number: type the reading like %2.</source>
        <translation>«%1» — не число: введите показание в виде %2.</translation>
    </message>
    <message>
        <source>As found within tolerance: left as found, nothing written.</source>
        <translation>До калибровки в допуске: оставлен без подстройки, ничего не записано.</translation>
    </message>
    <message>
        <source>The previous values were not restored.</source>
        <translation>Прежние значения не возвращены.</translation>
    </message>
    <message>
        <source>Cancelled after the new values were written; as left incomplete.</source>
        <translation>Отменено после записи новых значений; проверка после калибровки не завершена.</translation>
    </message>
    <message>
        <source>The instrument's accuracy must be a number (for example %1).</source>
        <translation>Точность прибора должна быть числом (например, %1).</translation>
    </message>
    <message>
        <source>The reference instrument's certificate was due on %1. Enter the reason for using it anyway, or choose another instrument.</source>
        <translation>Срок сертификата эталонного прибора истёк %1. Укажите причину его использования или выберите другой прибор.</translation>
    </message>
    <message>
        <source>Temperature and humidity must be numbers (for example %1).</source>
        <translation>Температура и влажность должны быть числами (например, %1).</translation>
    </message>
    <message>
        <source>The write failed: restore the previous values?</source>
        <translation>Запись не удалась: вернуть прежние значения?</translation>
    </message>
    <message>
        <source>Restore writes the values the module held before the first write:</source>
        <translation>Возврат запишет значения, которые модуль хранил до первой записи:</translation>
    </message>
    <message>
        <source>Restore the previous values</source>
        <translation>Вернуть прежние значения</translation>
    </message>
    <message>
        <source>Output %1 is driven with code %2 (%3 mA). Enter the current the reference meter shows.</source>
        <translation>На выход %1 подан код %2 (%3 мА). Введите ток, который показывает эталонный прибор.</translation>
    </message>
    <message>
        <source>Steady, but not plausible: %1</source>
        <translation>Стабильно, но неправдоподобно: %1</translation>
    </message>
    <message>
        <source>%1: %2 (written: %3)</source>
        <translation>%1: %2 (записано: %3)</translation>
    </message>
    <message>
        <source>The previous values are not known: nothing restored.</source>
        <translation>Прежние значения неизвестны: ничего не возвращено.</translation>
    </message>
    <message>
        <source>The previous values were restored: %1.</source>
        <translation>Прежние значения возвращены: %1.</translation>
    </message>
    <message>
        <source>Restoring the previous values failed: %1</source>
        <translation>Не удалось вернуть прежние значения: %1</translation>
    </message>
    <message>
        <source>Output %1: new gain %2, offset %3 (were %4 and %5).</source>
        <translation>Выход %1: новый коэффициент %2, смещение %3 (были %4 и %5).</translation>
    </message>
    <message>
        <source>Nothing has been written yet. Write stores the new calibration in the module; Leave as found keeps a module within tolerance as it is; Cancel leaves the module as it is.</source>
        <translation>Пока ничего не записано. «Записать» сохранит новую калибровку в модуле; «Оставить без подстройки» оставит модуль в допуске как есть; «Отмена» оставит модуль без изменений.</translation>
    </message>
</context>
<context>
    <name>QChangePreviewDialog</name>
    <message>
        <source>Module</source>
        <translation>Модуль</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Value on the module</source>
        <translation>Значение в модуле</translation>
    </message>
    <message>
        <source>New value</source>
        <translation>Новое значение</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
</context>
<context>
    <name>QCheckedSaveFile</name>
    <message>
        <source>the file can only be written as a whole</source>
        <translation>файл можно записать только целиком</translation>
    </message>
    <message>
        <source>no file name was given</source>
        <translation>не указано имя файла</translation>
    </message>
    <message>
        <source>it is a symbolic link to "%1", which is not written through a link; save to that file or under another name</source>
        <translation>это символическая ссылка на «%1», а через ссылку запись не выполняется; сохраните в сам этот файл или под другим именем</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>это не обычный файл</translation>
    </message>
    <message>
        <source>the file was not opened for writing</source>
        <translation>файл не был открыт для записи</translation>
    </message>
    <message>
        <source>the written file is incomplete (%1 bytes)</source>
        <translation>записанный файл неполон (%1 байт)</translation>
    </message>
    <message>
        <source>the file read back differs from what was written</source>
        <translation>прочитанный обратно файл отличается от записанного</translation>
    </message>
    <message>
        <source>it has become a symbolic link</source>
        <translation>файл стал символической ссылкой</translation>
    </message>
    <message>
        <source>Cannot save "%1": %2.</source>
        <translation>Не удаётся сохранить «%1»: %2.</translation>
    </message>
</context>
<context>
    <name>QConfigLoader</name>
    <message>
        <source>All files (*.ini *.conf *.json)</source>
        <translation>Все файлы (*.ini *.conf *.json)</translation>
    </message>
    <message>
        <source>INI file (*.ini)</source>
        <translation>Файл INI (*.ini)</translation>
    </message>
    <message>
        <source>Configuration file(*.conf)</source>
        <translation>Файл конфигурации (*.conf)</translation>
    </message>
    <message>
        <source>JavaScript Object Notation (*.json)</source>
        <translation>Файл JSON (*.json)</translation>
    </message>
    <message>
        <source>the folder "%1" cannot be created</source>
        <translation>не удаётся создать папку «%1»</translation>
    </message>
    <message>
        <source>it is a symbolic link, which is not written through</source>
        <translation>это символическая ссылка, через которую запись не выполняется</translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation>в файл нельзя записать</translation>
    </message>
    <message>
        <source>The values were saved to "%1" instead.</source>
        <translation>Значения сохранены вместо этого в «%1».</translation>
    </message>
    <message>
        <source>"%1" could not be read at start and is left as it is. The changes of this session are saved in "%2"; rename that file to use it.</source>
        <translation>Файл «%1» не удалось прочитать при запуске, он оставлен без изменений. Изменения этого сеанса сохранены в «%2»; чтобы использовать их, переименуйте этот файл.</translation>
    </message>
</context>
<context>
    <name>QConnectMain</name>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;Export</source>
        <translation>&amp;Экспорт</translation>
    </message>
    <message>
        <source>&amp;Import</source>
        <translation>&amp;Импорт</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>&amp;Записать</translation>
    </message>
    <message>
        <source>Import for all</source>
        <translation>Импорт во все модули</translation>
    </message>
    <message>
        <source>Write all</source>
        <translation>Записать все</translation>
    </message>
    <message>
        <source>&amp;Instrument panel</source>
        <translation>&amp;Панель инструментов</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Обновить</translation>
    </message>
    <message>
        <source>E&amp;xport to excel</source>
        <translation>Экс&amp;порт в Excel</translation>
    </message>
    <message>
        <source>Modul description</source>
        <translation>Описание модуля</translation>
    </message>
    <message>
        <source>CRC32:</source>
        <translation>CRC32:</translation>
    </message>
    <message>
        <source>Manufacturer Software Version:</source>
        <translation>Версия ПО производителя:</translation>
    </message>
    <message>
        <source>Manufacturer Device Name:</source>
        <translation>Наименование устройства:</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>—</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Data</source>
        <translation>&amp;Данные</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message>
        <source>Export to Excel</source>
        <translation>Экспорт в Excel</translation>
    </message>
    <message>
        <source>Excel workbook (*.xlsx)</source>
        <translation>Книга Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Session &amp;log…</source>
        <translation>&amp;Журнал сеанса…</translation>
    </message>
    <message>
        <source>Link: %1</source>
        <translation>Связь: %1</translation>
    </message>
    <message>
        <source>Session log</source>
        <translation>Журнал сеанса</translation>
    </message>
    <message>
        <source>&amp;Compare with file...</source>
        <translation>&amp;Сравнить с файлом...</translation>
    </message>
    <message>
        <source>None of the modules can take the chosen files. Nothing was loaded.</source>
        <translation>Ни один модуль не может принять выбранные файлы. Ничего не загружено.</translation>
    </message>
    <message>
        <source>The modules already hold these values.</source>
        <translation>Модули уже содержат эти значения.</translation>
    </message>
    <message>
        <source>%1 was loaded into %2 (values changed: %3). Write them to store them in the modules.</source>
        <translation>%1 загружен в %2 (изменено значений: %3). Запишите их, чтобы сохранить в модулях.</translation>
    </message>
    <message>
        <source>Compare with file</source>
        <translation>Сравнение с файлом</translation>
    </message>
    <message>
        <source>"%1" was not read: calibration files end in .ini, .conf or .json.</source>
        <translation>«%1» не прочитан: файлы калибровки имеют расширение .ini, .conf или .json.</translation>
    </message>
    <message>
        <source>Module %1 holds every value of "%2".</source>
        <translation>Модуль %1 содержит все значения из «%2».</translation>
    </message>
    <message>
        <source>Values of "%1" that differ from module %2: %3.</source>
        <translation>Значений «%1», отличающихся от модуля %2: %3.</translation>
    </message>
    <message>
        <source>The module did not answer in time: its values as last read.</source>
        <translation>Модуль не ответил вовремя: показаны последние прочитанные значения.</translation>
    </message>
    <message>
        <source>nothing: the file is of another product</source>
        <translation>ничего: файл другого изделия</translation>
    </message>
    <message>
        <source>nothing: no file for this module type</source>
        <translation>ничего: нет файла для этого типа модуля</translation>
    </message>
    <message>
        <source>nothing: the file does not fit this module</source>
        <translation>ничего: файл не подходит для этого модуля</translation>
    </message>
    <message>
        <source>all values (same unit)</source>
        <translation>все значения (тот же экземпляр)</translation>
    </message>
    <message>
        <source>settings; calibration points if ticked (another unit)</source>
        <translation>настройки; калибровочные точки, если отмечено (другой экземпляр)</translation>
    </message>
    <message>
        <source>settings; calibration points if ticked (unit not named in the file)</source>
        <translation>настройки; калибровочные точки, если отмечено (экземпляр в файле не указан)</translation>
    </message>
    <message numerus="yes">
        <source>%n change(s) not written</source>
        <translation>
            <numerusform>%n изменение не записано</numerusform>
            <numerusform>%n изменения не записаны</numerusform>
            <numerusform>%n изменений не записано</numerusform>
        </translation>
    </message>
    <message>
        <source>Module %1</source>
        <translation>Модуль %1</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>не прочитано</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message numerus="yes">
        <source>%n value(s) will be written to the modules:</source>
        <translation>
            <numerusform>В модули будет записано %n значение:</numerusform>
            <numerusform>В модули будут записаны %n значения:</numerusform>
            <numerusform>В модули будет записано %n значений:</numerusform>
        </translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message numerus="yes">
        <source>%n value(s) changed on the modules' pages have not been written.</source>
        <translation>
            <numerusform>%n значение, изменённое на страницах модулей, не записано.</numerusform>
            <numerusform>%n значения, изменённые на страницах модулей, не записаны.</numerusform>
            <numerusform>%n значений, изменённых на страницах модулей, не записано.</numerusform>
        </translation>
    </message>
    <message>
        <source>Write them before closing?</source>
        <translation>Записать их перед закрытием?</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>&amp;Отбросить</translation>
    </message>
    <message numerus="yes">
        <source>%n change(s) could not be written; the window stays open</source>
        <translation>
            <numerusform>%n изменение не удалось записать; окно остаётся открытым</numerusform>
            <numerusform>%n изменения не удалось записать; окно остаётся открытым</numerusform>
            <numerusform>%n изменений не удалось записать; окно остаётся открытым</numerusform>
        </translation>
    </message>
    <message>
        <source>Bus traffic of the last second, as a share of a 250 kbit/s bus</source>
        <translation>Трафик шины за последнюю секунду как доля шины 250 кбит/с</translation>
    </message>
    <message>
        <source>Page not read yet</source>
        <translation>Страница ещё не прочитана</translation>
    </message>
    <message>
        <source>Page %1 s old</source>
        <translation>Страница прочитана %1 с назад</translation>
    </message>
    <message>
        <source>Page %1 min old</source>
        <translation>Страница прочитана %1 мин назад</translation>
    </message>
    <message>
        <source>module %1 of %2: %3</source>
        <translation>модуль %1 из %2: %3</translation>
    </message>
    <message>
        <source>node %1: no description for product code 0x%2</source>
        <translation>узел %1: нет описания для кода изделия 0x%2</translation>
    </message>
    <message numerus="yes">
        <source>%n module(s) without description</source>
        <translation>
            <numerusform>%n модуль без описания</numerusform>
            <numerusform>%n модуля без описания</numerusform>
            <numerusform>%n модулей без описания</numerusform>
        </translation>
    </message>
    <message>
        <source>not responding since %1</source>
        <translation>не отвечает с %1</translation>
    </message>
    <message>
        <source>Close the page of this module</source>
        <translation>Закрыть страницу этого модуля</translation>
    </message>
    <message>
        <source>%1 is not responding since %2</source>
        <translation>%1 не отвечает с %2</translation>
    </message>
    <message>
        <source>%1 responds again</source>
        <translation>%1 снова отвечает</translation>
    </message>
    <message>
        <source>Bus %1% · %2 frames/s</source>
        <translation>Шина %1% · %2 кадр./с</translation>
    </message>
    <message>
        <source>Timeouts %1 · aborts %2 · dropped %3</source>
        <translation>Тайм-ауты %1 · отказы %2 · отброшено %3</translation>
    </message>
    <message>
        <source> · unexpected %1</source>
        <translation> · лишние ответы %1</translation>
    </message>
    <message>
        <source>Requests without answer, abort answers from modules, bus lines given up (dropped), and answers that belonged to no request (unexpected: late or repeated ones, dropped), since the session started</source>
        <translation>Запросы без ответа, отказы модулей, отброшенные строки шины и ответы, не относящиеся ни к одному запросу (лишние: запоздавшие или повторные, отброшены), с начала сеанса</translation>
    </message>
    <message>
        <source>Bus &amp;trace…</source>
        <translation>&amp;Трассировка шины…</translation>
    </message>
    <message>
        <source>&amp;Inventory…</source>
        <translation>&amp;Инвентаризация…</translation>
    </message>
    <message>
        <source>Export to excel</source>
        <translation>Экспорт в Excel</translation>
    </message>
    <message>
        <source>Module %1 is not responding since %2</source>
        <translation>Модуль %1 не отвечает с %2</translation>
    </message>
    <message>
        <source>Module %1 responds again</source>
        <translation>Модуль %1 снова отвечает</translation>
    </message>
    <message>
        <source>Export &amp;EDS…</source>
        <translation>Экспорт &amp;EDS…</translation>
    </message>
    <message>
        <source>Export EDS</source>
        <translation>Экспорт EDS</translation>
    </message>
    <message>
        <source>Electronic data sheets (*.eds)</source>
        <translation>Электронные описания устройств (*.eds)</translation>
    </message>
    <message>
        <source>Via %1</source>
        <translation>Через %1</translation>
    </message>
    <message>
        <source>Which way this session reaches the CAN bus</source>
        <translation>Каким путём сеанс обращается к шине CAN</translation>
    </message>
    <message>
        <source>CAN bus: %1</source>
        <translation>Шина CAN: %1</translation>
    </message>
    <message>
        <source>What the CAN adapter reports of the bus: error frames, error warning, error-passive, bus-off, and errors of the adapter itself</source>
        <translation>Что CAN-адаптер сообщает о шине: кадры ошибок, предупреждение об ошибках, пассивное состояние ошибки, отключение от шины и ошибки самого адаптера</translation>
    </message>
</context>
<context>
    <name>QConnectionObject</name>
    <message>
        <source>Device is not available</source>
        <translation>Устройство недоступно</translation>
    </message>
    <message>
        <source>Update data.
Please wait</source>
        <translation>Обновление данных.
Подождите</translation>
    </message>
    <message>
        <source>Stoping PLC Stack.
Please wait</source>
        <translation>Остановка стека ПЛК.
Подождите</translation>
    </message>
    <message>
        <source>Module %1 does not answer reading %2 (0x%3:%4)</source>
        <translation>Модуль %1 не отвечает на чтение %2 (0x%3:%4)</translation>
    </message>
    <message>
        <source>The link to the CAN bridge was not opened</source>
        <translation>Связь с CAN-шлюзом не установлена</translation>
    </message>
    <message>
        <source>The link to the CAN bridge dropped</source>
        <translation>Связь с CAN-шлюзом прервалась</translation>
    </message>
    <message>
        <source>Module %1 does not answer its identification</source>
        <translation>Модуль %1 не отвечает на опознание</translation>
    </message>
    <message>
        <source>Module %1 has no description to write with</source>
        <translation>Для модуля %1 нет описания, запись невозможна</translation>
    </message>
    <message>
        <source>Module %1 does not answer the unlock of object 0x%2</source>
        <translation>Модуль %1 не отвечает на разблокировку объекта 0x%2</translation>
    </message>
    <message>
        <source>Module %1 does not answer the write of %2</source>
        <translation>Модуль %1 не отвечает на запись %2</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>нет связи</translation>
    </message>
    <message>
        <source>PLC hands the bus over</source>
        <translation>ПЛК передаёт шину</translation>
    </message>
    <message>
        <source>connecting to the bridge</source>
        <translation>подключение к шлюзу</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>подключено</translation>
    </message>
    <message>
        <source>reconnecting…</source>
        <translation>переподключение…</translation>
    </message>
    <message>
        <source>Module %1: object 0x%2 is locked and no unlock value is set (setting "%3")</source>
        <translation>Модуль %1: объект 0x%2 заблокирован, а значение разблокировки не задано (параметр "%3")</translation>
    </message>
    <message>
        <source>Module %1 holds %2 in 0x%3:%4 after the write</source>
        <translation>После записи модуль %1 хранит %2 в 0x%3:%4</translation>
    </message>
    <message>
        <source>The write to module %1 was cut off</source>
        <translation>Запись в модуль %1 прервана</translation>
    </message>
    <message>
        <source>Module %1 refused the unlock of object 0x%2: %3</source>
        <translation>Модуль %1 отклонил разблокировку объекта 0x%2: %3</translation>
    </message>
    <message>
        <source>Module %1 refused the write of %2: %3</source>
        <translation>Модуль %1 отклонил запись %2: %3</translation>
    </message>
    <message>
        <source>The host name "%1" of the site could not be resolved.
Check the site's host name or your network settings.</source>
        <translation>Не удалось определить адрес узла "%1" сайта.
Проверьте имя узла сайта или настройки сети.</translation>
    </message>
    <message>
        <source>node %1</source>
        <translation>узел %1</translation>
    </message>
    <message>
        <source>The CAN bridge stopped sending bus lines</source>
        <translation>Мост CAN перестал присылать строки шины</translation>
    </message>
    <message>
        <source>lost</source>
        <translation>потеряна</translation>
    </message>
    <message>
        <source>Node %1 is another module now (%2): its pages are built anew, changes not written to it are dropped</source>
        <translation>На узле %1 теперь другой модуль (%2): его страницы строятся заново, незаписанные изменения для него отброшены</translation>
    </message>
    <message>
        <source>The link to the bridge is not open: %1 of module %2 was not read</source>
        <translation>Связь со шлюзом не открыта: %1 модуля %2 не прочитан</translation>
    </message>
    <message>
        <source>Module %1 refused reading %2: %3</source>
        <translation>Модуль %1 отказал в чтении %2: %3</translation>
    </message>
    <message>
        <source>Module %1 does not answer reading %2</source>
        <translation>Модуль %1 не отвечает на чтение %2</translation>
    </message>
    <message>
        <source>The read of %1 of module %2 was cut off</source>
        <translation>Чтение %1 модуля %2 прервано</translation>
    </message>
    <message>
        <source>CAN adapter %1 (%2, %3 kbit/s)</source>
        <translation>CAN-адаптер %1 (%2, %3 кбит/с)</translation>
    </message>
    <message>
        <source>CAN adapter %1 (%2)</source>
        <translation>CAN-адаптер %1 (%2)</translation>
    </message>
    <message>
        <source>, listening only</source>
        <translation>, только прослушивание</translation>
    </message>
    <message>
        <source>PLC bridge %1, CAN%2</source>
        <translation>мост ПЛК %1, CAN%2</translation>
    </message>
    <message>
        <source>error frames: %1</source>
        <translation>кадров ошибок: %1</translation>
    </message>
</context>
<context>
    <name>QConnectionWidget</name>
    <message>
        <source>Form</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Remember password for this session</source>
        <translation>Запомнить пароль для этого подключения</translation>
    </message>
    <message>
        <source>Change stored password to this one</source>
        <translation>Заменить сохранённый пароль этим</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Connecting to host...</source>
        <translation>Подключение к хосту...</translation>
    </message>
    <message>
        <source>Authenticating...</source>
        <translation>Аутентификация...</translation>
    </message>
    <message>
        <source>Using username "%1"</source>
        <translation>Используется имя пользователя «%1»</translation>
    </message>
    <message>
        <source>Connect to host...</source>
        <translation>Соединение с хостом установлено.</translation>
    </message>
    <message>
        <source>Disconnect from host...</source>
        <translation>Отключение от хоста...</translation>
    </message>
    <message>
        <source>The connection was refused.</source>
        <translation>Соединение отклонено.</translation>
    </message>
    <message>
        <source>The remote host is closed.</source>
        <translation>Удалённый хост закрыл соединение.</translation>
    </message>
    <message>
        <source>The host was not found.</source>
        <translation>Хост не найден.</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
</context>
<context>
    <name>QDeviceWidget</name>
    <message>
        <source>Export (INI and .conf: calibration points only; JSON: every value of the page)</source>
        <translation>Экспорт (INI и .conf: только точки калибровки; JSON: все значения страницы)</translation>
    </message>
    <message>
        <source>%1, node %2</source>
        <translation>%1, узел %2</translation>
    </message>
    <message>
        <source>Load into fields</source>
        <translation>Загрузить в поля</translation>
    </message>
    <message>
        <source>Mode selector</source>
        <translation>Выбор режима</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message>
        <source>The file "%1" was saved from a module with product code %2; this module has product code %3. Nothing was loaded.</source>
        <translation>Файл «%1» сохранён с модуля с кодом изделия %2, а у этого модуля код изделия %3. Ничего не загружено.</translation>
    </message>
    <message>
        <source>These values will be loaded into the fields. They reach the module when you write them.</source>
        <translation>Эти значения будут загружены в поля. В модуль они попадут после записи.</translation>
    </message>
    <message>
        <source>"%1" was not written: calibration files end in .ini, .conf or .json.</source>
        <translation>«%1» не записан: файлы калибровки имеют расширение .ini, .conf или .json.</translation>
    </message>
    <message>
        <source>Module %1 was saved to "%2" (parameters: %3).</source>
        <translation>Модуль %1 сохранён в «%2» (параметров: %3).</translation>
    </message>
    <message>
        <source>"%1" was not read: calibration files end in .ini, .conf or .json.</source>
        <translation>«%1» не прочитан: файлы калибровки имеют расширение .ini, .conf или .json.</translation>
    </message>
    <message>
        <source>"%1" was loaded into the fields of %2 (values changed: %3). The module does not hold them yet: write them to store them in it.</source>
        <translation>«%1» загружен в поля: %2 (изменено значений: %3). В модуле их ещё нет: запишите их, чтобы сохранить.</translation>
    </message>
    <message>
        <source>Enable verification by voltage</source>
        <translation>Активировать поверку по напряжению</translation>
    </message>
    <message>
        <source>Enable reserve operating mode</source>
        <translation>Активировать режим работы в резерве</translation>
    </message>
    <message>
        <source>These values will be loaded into the editors. They reach the module when you write them.</source>
        <translation>Эти значения будут загружены в поля ввода. В модуль они попадут после записи.</translation>
    </message>
    <message>
        <source>"%1" was loaded into module %2 (values changed: %3). Write them to store them in the module.</source>
        <translation>«%1» загружен в модуль %2 (изменено значений: %3). Запишите их, чтобы сохранить в модуле.</translation>
    </message>
</context>
<context>
    <name>QDeviceWindowDelegate</name>
    <message>
        <source>poor link (%1 % of requests time out)</source>
        <translation>плохая связь (%1 % запросов без ответа)</translation>
    </message>
    <message>
        <source>%1, %2: not written. %3</source>
        <translation>%1, %2: не записано. %3</translation>
    </message>
    <message>
        <source>Value not written</source>
        <translation>Значение не записано</translation>
    </message>
    <message numerus="yes">
        <source>%1: page closed, %n unwritten change(s) discarded</source>
        <translation>
            <numerusform>%1: страница закрыта, %n незаписанное изменение отброшено</numerusform>
            <numerusform>%1: страница закрыта, %n незаписанных изменения отброшены</numerusform>
            <numerusform>%1: страница закрыта, %n незаписанных изменений отброшено</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 has left with %n unwritten change(s): its page stays until they are written (once the module is back), discarded or the page is closed</source>
        <translation>
            <numerusform>%1 пропал с %n незаписанным изменением: его страница остаётся, пока изменение не будет записано (когда модуль вернётся), отброшено или страница не будет закрыта</numerusform>
            <numerusform>%1 пропал с %n незаписанными изменениями: его страница остаётся, пока изменения не будут записаны (когда модуль вернётся), отброшены или страница не будет закрыта</numerusform>
            <numerusform>%1 пропал с %n незаписанными изменениями: его страница остаётся, пока изменения не будут записаны (когда модуль вернётся), отброшены или страница не будет закрыта</numerusform>
        </translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message numerus="yes">
        <source>%n s left</source>
        <translation>
            <numerusform>осталась %n с</numerusform>
            <numerusform>осталось %n с</numerusform>
            <numerusform>осталось %n с</numerusform>
        </translation>
    </message>
    <message>
        <source>No value has been read from the module.</source>
        <translation>Значение ещё не было прочитано из модуля.</translation>
    </message>
    <message>
        <source>Last good read at %1.</source>
        <translation>Последнее успешное чтение в %1.</translation>
    </message>
    <message>
        <source>The module did not answer the read.</source>
        <translation>Модуль не ответил на чтение.</translation>
    </message>
    <message>
        <source>The module refused the read: %1</source>
        <translation>Модуль отказал в чтении: %1</translation>
    </message>
    <message>
        <source>%1, %2: %3</source>
        <translation>%1, %2: %3</translation>
    </message>
    <message>
        <source>The link to the CAN bridge is down.</source>
        <translation>Связь с CAN-шлюзом прервана.</translation>
    </message>
    <message>
        <source>The module does not respond.</source>
        <translation>Модуль не отвечает.</translation>
    </message>
    <message>
        <source>The value is not being updated.</source>
        <translation>Значение не обновляется.</translation>
    </message>
    <message>
        <source>Bus trace: %1</source>
        <translation>Трассировка шины: %1</translation>
    </message>
    <message>
        <source>Module %1, %2: %3</source>
        <translation>Модуль %1, %2: %3</translation>
    </message>
    <message>
        <source>Object dictionary</source>
        <translation>Словарь объектов</translation>
    </message>
    <message>
        <source>Cannot read the device description "%1": %2</source>
        <translation>Не удаётся прочитать описание устройства «%1»: %2</translation>
    </message>
    <message>
        <source>Click to attach a device description (EDS)</source>
        <translation>Щёлкните, чтобы назначить описание устройства (EDS)</translation>
    </message>
    <message>
        <source>node %1: product code 0x%2</source>
        <translation>узел %1: код изделия 0x%2</translation>
    </message>
    <message>
        <source>Device description</source>
        <translation>Описание устройства</translation>
    </message>
    <message>
        <source>Module to attach a device description to:</source>
        <translation>Модуль, которому назначить описание устройства:</translation>
    </message>
    <message>
        <source>Device description for node %1</source>
        <translation>Описание устройства для узла %1</translation>
    </message>
    <message>
        <source>Device descriptions (*.eds *.EDS *.dcf *.DCF);;All files (*)</source>
        <translation>Описания устройств (*.eds *.EDS *.dcf *.DCF);;Все файлы (*)</translation>
    </message>
    <message>
        <source>"%1" describes product 0x%2, the module is product 0x%3. Use it anyway?</source>
        <translation>«%1» описывает изделие 0x%2, а модуль — изделие 0x%3. Всё равно использовать?</translation>
    </message>
    <message>
        <source>Device description "%1" attached to product code 0x%2</source>
        <translation>Описание устройства «%1» назначено коду изделия 0x%2</translation>
    </message>
</context>
<context>
    <name>QExcelExport</name>
    <message>
        <source>Calibration</source>
        <translation>Калибровка</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Текущие значения</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Сервис</translation>
    </message>
    <message>
        <source>There is no module page to export.</source>
        <translation>Нет страницы модуля для экспорта.</translation>
    </message>
    <message>
        <source>No file name was given.</source>
        <translation>Не указано имя файла.</translation>
    </message>
    <message>
        <source>Cannot create the workbook "%1".</source>
        <translation>Не удаётся создать книгу «%1».</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Module id</source>
        <translation>Идентификатор модуля</translation>
    </message>
    <message>
        <source>Product code</source>
        <translation>Код изделия</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Software version</source>
        <translation>Версия ПО</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Обозначение</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Индекс</translation>
    </message>
    <message>
        <source>Subindex</source>
        <translation>Субиндекс</translation>
    </message>
    <message>
        <source>Raw value</source>
        <translation>Исходное значение</translation>
    </message>
    <message>
        <source>Real value</source>
        <translation>Физическое значение</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Tool version</source>
        <translation>Версия программы</translation>
    </message>
</context>
<context>
    <name>QInputWidget</name>
    <message>
        <source>Copy input value</source>
        <translation>Скопировать значение входа</translation>
    </message>
    <message>
        <source>Return original value</source>
        <translation>Вернуть исходное значение</translation>
    </message>
    <message>
        <source>Changed, not written yet</source>
        <translation>Изменено, ещё не записано</translation>
    </message>
</context>
<context>
    <name>QInventoryExport</name>
    <message>
        <source>Site</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Scan time</source>
        <translation>Время сканирования</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>Узел</translation>
    </message>
    <message>
        <source>Product code</source>
        <translation>Код изделия</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Прошивка</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Identified</source>
        <translation>Опознан</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>Cannot create the workbook "%1".</source>
        <translation>Не удаётся создать книгу «%1».</translation>
    </message>
</context>
<context>
    <name>QInventoryFile</name>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 в байте %2</translation>
    </message>
    <message>
        <source>not a site inventory</source>
        <translation>это не инвентаризация объектов</translation>
    </message>
    <message>
        <source>unknown format version %1</source>
        <translation>неизвестная версия формата %1</translation>
    </message>
    <message>
        <source>The inventory file %1 cannot be read: %2</source>
        <translation>Не удаётся прочитать файл инвентаризации %1: %2</translation>
    </message>
    <message>
        <source>it is %1 bytes long</source>
        <translation>его размер %1 байт</translation>
    </message>
    <message>
        <source>The inventory file %1 is damaged (%2). It was kept as %3; the inventory starts afresh.</source>
        <translation>Файл инвентаризации %1 повреждён (%2). Он сохранён как %3; инвентаризация начинается заново.</translation>
    </message>
    <message>
        <source>The inventory file %1 is damaged (%2); the inventory starts afresh.</source>
        <translation>Файл инвентаризации %1 повреждён (%2); инвентаризация начинается заново.</translation>
    </message>
    <message>
        <source>The inventory cannot be kept: there is no data directory for the program.</source>
        <translation>Инвентаризация невозможна: у программы нет каталога данных.</translation>
    </message>
    <message>
        <source>the folder %1 cannot be created</source>
        <translation>не удаётся создать папку %1</translation>
    </message>
</context>
<context>
    <name>QInventoryModuleModel</name>
    <message>
        <source>Node</source>
        <translation>Узел</translation>
    </message>
    <message>
        <source>Product code</source>
        <translation>Код изделия</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Прошивка</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Identified</source>
        <translation>Опознан</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>%1 (overdue)</source>
        <translation>%1 (просрочена)</translation>
    </message>
    <message>
        <source>Calibration due</source>
        <translation>Срок калибровки</translation>
    </message>
</context>
<context>
    <name>QInventorySiteModel</name>
    <message>
        <source>first scan</source>
        <translation>первое сканирование</translation>
    </message>
    <message>
        <source>no changes</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>Объект</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Last scan</source>
        <translation>Последнее сканирование</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Модули</translation>
    </message>
    <message>
        <source>Differences</source>
        <translation>Отличия</translation>
    </message>
</context>
<context>
    <name>QInventoryWindow</name>
    <message>
        <source>Inventory</source>
        <translation>Инвентаризация</translation>
    </message>
    <message>
        <source>Sites</source>
        <translation>Объекты</translation>
    </message>
    <message>
        <source>Export to XLSX…</source>
        <translation>Экспорт в XLSX…</translation>
    </message>
    <message>
        <source>Export to CSV…</source>
        <translation>Экспорт в CSV…</translation>
    </message>
    <message numerus="yes">
        <source>%n entry(ies) of the inventory file could not be read and are left out.</source>
        <translation>
            <numerusform>%n запись файла инвентаризации не удалось прочитать, она пропущена.</numerusform>
            <numerusform>%n записи файла инвентаризации не удалось прочитать, они пропущены.</numerusform>
            <numerusform>%n записей файла инвентаризации не удалось прочитать, они пропущены.</numerusform>
        </translation>
    </message>
    <message>
        <source>No site has been scanned yet. A scan after the login records its modules.</source>
        <translation>Ни один объект ещё не сканировался. Сканирование после входа записывает его модули.</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Модули</translation>
    </message>
    <message>
        <source>Modules of %1: first scan, %2</source>
        <translation>Модули объекта %1: первое сканирование, %2</translation>
    </message>
    <message>
        <source>Modules of %1: scan of %2 against %3</source>
        <translation>Модули объекта %1: сканирование %2 в сравнении с %3</translation>
    </message>
    <message>
        <source>Exported to %1</source>
        <translation>Экспортировано в %1</translation>
    </message>
    <message>
        <source>Excel workbook (*.xlsx)</source>
        <translation>Книга Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>CSV file (*.csv)</source>
        <translation>Файл CSV (*.csv)</translation>
    </message>
    <message>
        <source>Export inventory</source>
        <translation>Экспорт инвентаризации</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>%1
Choose another file or folder.</source>
        <translation>%1
Выберите другой файл или папку.</translation>
    </message>
</context>
<context>
    <name>QKvoModbus</name>
    <message>
        <source>Device operation is not supported error.</source>
        <translation>Операция не поддерживается устройством.</translation>
    </message>
    <message>
        <source>Error %1%2: %3</source>
        <translation>Ошибка %1%2: %3</translation>
    </message>
</context>
<context>
    <name>QKvoModbusReply</name>
    <message>
        <source>Device not found.</source>
        <translation>Устройство не найдено.</translation>
    </message>
    <message>
        <source>A broadcast request returns no data.</source>
        <translation>Широковещательный запрос не возвращает данных.</translation>
    </message>
    <message>
        <source>read/write response error: %1 (Mobus exception: 0x%2)</source>
        <translation>ошибка ответа чтения/записи: %1 (исключение Modbus: 0x%2)</translation>
    </message>
    <message>
        <source>read/write response error: %1 (code: 0x%2)</source>
        <translation>ошибка ответа чтения/записи: %1 (код: 0x%2)</translation>
    </message>
    <message>
        <source>empty response</source>
        <translation>пустой ответ</translation>
    </message>
</context>
<context>
    <name>QOrtelia</name>
    <message>
        <source>Ortelia-500</source>
        <translation>Ortelia-500</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Параметры подключения</translation>
    </message>
    <message>
        <source>Host name:</source>
        <translation>Имя хоста:</translation>
    </message>
    <message>
        <source>Port number:</source>
        <translation>Номер порта:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Имя пользователя:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Изменить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Interface:</source>
        <translation>Интерфейс:</translation>
    </message>
    <message>
        <source>CAN bus:</source>
        <translation>Шина CAN:</translation>
    </message>
    <message>
        <source>CAN1</source>
        <translation>CAN1</translation>
    </message>
    <message>
        <source>CAN2</source>
        <translation>CAN2</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Управление</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Сохранить</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source>Save Defaults</source>
        <translation>Сохранить как шаблон</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Переименовать</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>&amp;Новая папка</translation>
    </message>
    <message>
        <source>&amp;Clone to New Site</source>
        <translation>&amp;Клонировать в новое подключение</translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation>&amp;Сбросить</translation>
    </message>
    <message>
        <source>&amp;Login</source>
        <translation>&amp;Войти</translation>
    </message>
    <message>
        <source>Config tree</source>
        <translation>Дерево конфигурации</translation>
    </message>
    <message>
        <source>Create Site Folder</source>
        <translation>Создание папки подключений</translation>
    </message>
    <message>
        <source>New folder name:</source>
        <translation>Имя новой папки:</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>You are editing a site. Do you want to save your changes?</source>
        <translation>Вы редактируете подключение. Сохранить изменения?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Do you want to STOP PLC-Stack?</source>
        <translation>Остановить стек ПЛК?</translation>
    </message>
    <message>
        <source>Can't connect with PLC.
Check your network settings.</source>
        <translation>Не удаётся подключиться к ПЛК.
Проверьте сетевые настройки.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>: </source>
        <translation>: </translation>
    </message>
    <message>
        <source>Revision</source>
        <translation>Ревизия</translation>
    </message>
    <message>
        <source>of</source>
        <translation>от</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Further addresses of the PLC whose bus data is accepted, separated by commas (the bridge link's address always is)</source>
        <translation>Дополнительные адреса ПЛК, от которых принимаются данные шины, через запятую (адрес соединения с мостом принимается всегда)</translation>
    </message>
    <message>
        <source>only the host</source>
        <translation>только узел</translation>
    </message>
    <message>
        <source>Bus senders:</source>
        <translation>Отправители шины:</translation>
    </message>
    <message>
        <source>The password could not be saved: no secret service answered (%1).
Passwords are never kept in the sessions file; enter it at login.</source>
        <translation>Не удалось сохранить пароль: служба секретов не ответила (%1).
Пароли никогда не хранятся в файле сеансов; введите пароль при входе.</translation>
    </message>
    <message>
        <source>&amp;Inventory…</source>
        <translation>&amp;Инвентаризация…</translation>
    </message>
    <message>
        <source>PLC</source>
        <translation>ПЛК</translation>
    </message>
    <message>
        <source>CAN adapter</source>
        <translation>CAN-адаптер</translation>
    </message>
    <message>
        <source>A PLC whose CAN bus is reached through its bridge, or a CAN adapter on this computer (a module on the bench)</source>
        <translation>ПЛК, к шине CAN которого обращаются через его мост, или CAN-адаптер на этом компьютере (модуль на стенде)</translation>
    </message>
    <message>
        <source>Site kind:</source>
        <translation>Тип объекта:</translation>
    </message>
    <message>
        <source>The Qt CAN plugin of the adapter</source>
        <translation>Модуль Qt CAN для адаптера</translation>
    </message>
    <message>
        <source>CAN plugin:</source>
        <translation>Модуль CAN:</translation>
    </message>
    <message>
        <source>The adapter's interface ("can0" for SocketCAN)</source>
        <translation>Интерфейс адаптера («can0» для SocketCAN)</translation>
    </message>
    <message>
        <source>Bit rate of the bus in bit/s (SocketCAN interfaces keep the one set with "ip link")</source>
        <translation>Скорость шины в бит/с (интерфейсы SocketCAN сохраняют заданную командой «ip link»)</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Скорость:</translation>
    </message>
    <message>
        <source>Listen only (trace without sending)</source>
        <translation>Только прослушивание (трасса без передачи)</translation>
    </message>
</context>
<context>
    <name>QPasswordStore</name>
    <message>
        <source>The secret service is busy with another request.</source>
        <translation>Служба секретов занята другим запросом.</translation>
    </message>
    <message>
        <source>The secret service did not answer.</source>
        <translation>Служба секретов не ответила.</translation>
    </message>
</context>
<context>
    <name>QPropertyServiceModel</name>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
</context>
<context>
    <name>QSessionDialog</name>
    <message>
        <source>Save session a site</source>
        <translation>Сохранение подключения</translation>
    </message>
    <message>
        <source>Site name:</source>
        <translation>Имя подключения:</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>Папка:</translation>
    </message>
    <message>
        <source>Save password(not recommended)</source>
        <translation>Сохранить пароль (не рекомендуется)</translation>
    </message>
</context>
<context>
    <name>QSessionSettingsSortModel</name>
    <message>
        <source>New Site</source>
        <translation>Новое подключение</translation>
    </message>
</context>
<context>
    <name>QSettingsFileReader</name>
    <message>
        <source>the settings text could not be made</source>
        <translation>не удалось сформировать текст настроек</translation>
    </message>
    <message>
        <source>the settings text could not be made (%1)</source>
        <translation>не удалось сформировать текст настроек (%1)</translation>
    </message>
</context>
<context>
    <name>QSiteInventory</name>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>new</source>
        <translation>новый</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>отсутствует</translation>
    </message>
    <message>
        <source>replaced</source>
        <translation>заменён</translation>
    </message>
    <message>
        <source>changed</source>
        <translation>изменён</translation>
    </message>
    <message numerus="yes">
        <source>Inventory: first scan, %n module(s)</source>
        <translation>
            <numerusform>Инвентаризация: первое сканирование, %n модуль</numerusform>
            <numerusform>Инвентаризация: первое сканирование, %n модуля</numerusform>
            <numerusform>Инвентаризация: первое сканирование, %n модулей</numerusform>
        </translation>
    </message>
    <message>
        <source>Inventory: no changes</source>
        <translation>Инвентаризация: без изменений</translation>
    </message>
    <message>
        <source>Inventory: %1</source>
        <translation>Инвентаризация: %1</translation>
    </message>
    <message>
        <source>product %1</source>
        <translation>изделие %1</translation>
    </message>
    <message>
        <source>serial %1</source>
        <translation>серийный номер %1</translation>
    </message>
    <message>
        <source>was %1</source>
        <translation>был %1</translation>
    </message>
    <message>
        <source>firmware %1 → %2</source>
        <translation>прошивка %1 → %2</translation>
    </message>
    <message>
        <source>checksum %1 → %2</source>
        <translation>контрольная сумма %1 → %2</translation>
    </message>
    <message>
        <source>Inventory: node %1 %2: %3</source>
        <translation>Инвентаризация: узел %1 %2: %3</translation>
    </message>
</context>
<context>
    <name>QTrendController</name>
    <message>
        <source>&amp;Trend plot…</source>
        <translation>&amp;График трендов…</translation>
    </message>
    <message>
        <source>Show the values put on the trend plot</source>
        <translation>Показать значения, добавленные на график трендов</translation>
    </message>
    <message>
        <source>&amp;Plot</source>
        <translation>&amp;На график</translation>
    </message>
    <message>
        <source>Put every live value of the current page on the trend plot</source>
        <translation>Добавить все текущие значения этой страницы на график трендов</translation>
    </message>
    <message>
        <source>Trend plot – %1</source>
        <translation>График трендов – %1</translation>
    </message>
    <message>
        <source>The trend plot holds %1 values already</source>
        <translation>На графике трендов уже %1 значений</translation>
    </message>
    <message>
        <source>Show in trend plot</source>
        <translation>Показать на графике трендов</translation>
    </message>
    <message>
        <source>Add to trend plot</source>
        <translation>Добавить на график трендов</translation>
    </message>
    <message>
        <source>Remove from trend plot</source>
        <translation>Убрать с графика трендов</translation>
    </message>
</context>
<context>
    <name>QTrendWindow</name>
    <message>
        <source>Trend plot</source>
        <translation>График трендов</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Пауза</translation>
    </message>
    <message>
        <source>Stop the plot moving; values are still recorded meanwhile</source>
        <translation>Остановить движение графика; значения при этом продолжают записываться</translation>
    </message>
    <message>
        <source>P&amp;hysical units</source>
        <translation>&amp;Физические единицы</translation>
    </message>
    <message>
        <source>Show values as the page shows them in its second box; raw module values otherwise</source>
        <translation>Показывать значения так, как их показывает второе поле страницы; иначе — исходные значения модуля</translation>
    </message>
    <message>
        <source>&amp;Reset zoom</source>
        <translation>&amp;Сбросить масштаб</translation>
    </message>
    <message>
        <source>Show the whole recorded span and follow the present time (zoom: drag a rectangle or turn the wheel)</source>
        <translation>Показать весь записанный интервал и следовать текущему времени (масштаб: выделите прямоугольник или вращайте колесо мыши)</translation>
    </message>
    <message>
        <source>Export &amp;CSV…</source>
        <translation>Экспорт в &amp;CSV…</translation>
    </message>
    <message>
        <source>Save the values of the visible span as a CSV file</source>
        <translation>Сохранить значения видимого интервала в файл CSV</translation>
    </message>
    <message>
        <source>Export P&amp;NG…</source>
        <translation>Экспорт в P&amp;NG…</translation>
    </message>
    <message>
        <source>Save the plot as a PNG image</source>
        <translation>Сохранить график как изображение PNG</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>&amp;Убрать</translation>
    </message>
    <message>
        <source>Take the selected values off the plot</source>
        <translation>Убрать выбранные значения с графика</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>Последнее</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>Минимум</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Максимум</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>Отсчёты</translation>
    </message>
    <message>
        <source>Paused; values are still recorded. Shown: %1</source>
        <translation>Пауза; значения продолжают записываться. Показано: %1</translation>
    </message>
    <message>
        <source>Zoomed: %1</source>
        <translation>Увеличено: %1</translation>
    </message>
    <message>
        <source>Live: %1</source>
        <translation>В реальном времени: %1</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Экспорт в CSV</translation>
    </message>
    <message>
        <source>CSV file (*.csv)</source>
        <translation>Файл CSV (*.csv)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Export PNG</source>
        <translation>Экспорт в PNG</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>Изображение PNG (*.png)</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Продолжить</translation>
    </message>
    <message>
        <source>Over the visible span. A value is recorded each time its page is read: every second while the page is the current tab of the device window.</source>
        <translation>За видимый интервал. Значение записывается при каждом чтении его страницы: каждую секунду, пока страница открыта на текущей вкладке окна устройств.</translation>
    </message>
</context>
<context>
    <name>SdoAbort</name>
    <message>
        <source>Toggle bit not alternated</source>
        <translation>Бит переключения не чередуется</translation>
    </message>
    <message>
        <source>SDO protocol timed out</source>
        <translation>Истекло время ожидания протокола SDO</translation>
    </message>
    <message>
        <source>Client/server command specifier not valid or unknown</source>
        <translation>Спецификатор команды клиента/сервера недопустим или неизвестен</translation>
    </message>
    <message>
        <source>Invalid block size (block mode only)</source>
        <translation>Недопустимый размер блока (только в блочном режиме)</translation>
    </message>
    <message>
        <source>Invalid sequence number (block mode only)</source>
        <translation>Недопустимый порядковый номер (только в блочном режиме)</translation>
    </message>
    <message>
        <source>CRC error (block mode only)</source>
        <translation>Ошибка CRC (только в блочном режиме)</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Недостаточно памяти</translation>
    </message>
    <message>
        <source>Unsupported access to an object</source>
        <translation>Неподдерживаемый доступ к объекту</translation>
    </message>
    <message>
        <source>Attempt to read a write only object</source>
        <translation>Попытка чтения объекта, доступного только для записи</translation>
    </message>
    <message>
        <source>Attempt to write a read only object</source>
        <translation>Попытка записи объекта, доступного только для чтения</translation>
    </message>
    <message>
        <source>Object does not exist in the object dictionary</source>
        <translation>Объект отсутствует в словаре объектов</translation>
    </message>
    <message>
        <source>Object cannot be mapped to the PDO</source>
        <translation>Объект не может быть отображён в PDO</translation>
    </message>
    <message>
        <source>The number and length of the objects to be mapped would exceed PDO length</source>
        <translation>Число и длина отображаемых объектов превысили бы длину PDO</translation>
    </message>
    <message>
        <source>General parameter incompatibility reason</source>
        <translation>Общая несовместимость параметров</translation>
    </message>
    <message>
        <source>General internal incompatibility in the device</source>
        <translation>Общая внутренняя несовместимость в устройстве</translation>
    </message>
    <message>
        <source>Access failed due to a hardware error</source>
        <translation>Доступ не выполнен из-за аппаратной ошибки</translation>
    </message>
    <message>
        <source>Data type does not match, length of service parameter does not match</source>
        <translation>Тип данных не совпадает, длина служебного параметра не совпадает</translation>
    </message>
    <message>
        <source>Data type does not match, length of service parameter too high</source>
        <translation>Тип данных не совпадает, длина служебного параметра слишком велика</translation>
    </message>
    <message>
        <source>Data type does not match, length of service parameter too low</source>
        <translation>Тип данных не совпадает, длина служебного параметра слишком мала</translation>
    </message>
    <message>
        <source>Sub-index does not exist</source>
        <translation>Подындекс не существует</translation>
    </message>
    <message>
        <source>Invalid value for parameter (download only)</source>
        <translation>Недопустимое значение параметра (только при записи)</translation>
    </message>
    <message>
        <source>Value of parameter written too high (download only)</source>
        <translation>Записанное значение параметра слишком велико (только при записи)</translation>
    </message>
    <message>
        <source>Value of parameter written too low (download only)</source>
        <translation>Записанное значение параметра слишком мало (только при записи)</translation>
    </message>
    <message>
        <source>Maximum value is less than minimum value</source>
        <translation>Максимальное значение меньше минимального</translation>
    </message>
    <message>
        <source>Resource not available: SDO connection</source>
        <translation>Ресурс недоступен: соединение SDO</translation>
    </message>
    <message>
        <source>General error</source>
        <translation>Общая ошибка</translation>
    </message>
    <message>
        <source>Data cannot be transferred or stored to the application</source>
        <translation>Данные не могут быть переданы или сохранены в приложении</translation>
    </message>
    <message>
        <source>Data cannot be transferred or stored to the application because of local control</source>
        <translation>Данные не могут быть переданы или сохранены в приложении из-за локального управления</translation>
    </message>
    <message>
        <source>Data cannot be transferred or stored to the application because of the present device state</source>
        <translation>Данные не могут быть переданы или сохранены в приложении из-за текущего состояния устройства</translation>
    </message>
    <message>
        <source>Object dictionary dynamic generation fails or no object dictionary is present</source>
        <translation>Динамическое создание словаря объектов не удалось или словарь объектов отсутствует</translation>
    </message>
    <message>
        <source>No data available</source>
        <translation>Нет доступных данных</translation>
    </message>
    <message>
        <source>Unknown abort code</source>
        <translation>Неизвестный код прерывания</translation>
    </message>
</context>
<context>
    <name>QDeviceStatusBar</name>
    <message>
        <source>Lines of the session log you have not read yet (Ctrl+L)</source>
        <translation>Строки журнала сеанса, которые вы ещё не прочли (Ctrl+L)</translation>
    </message>
    <message numerus="yes">
        <source>Log: %n new</source>
        <translation>
            <numerusform>Журнал: %n новая</numerusform>
            <numerusform>Журнал: %n новые</numerusform>
            <numerusform>Журнал: %n новых</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QSessionLog</name>
    <message>
        <source>Session log</source>
        <translation>Журнал сеанса</translation>
    </message>
</context>
<context>
    <name>QObjectDictionaryPage</name>
    <message>
        <source>Search by index (0x2201, 2201:1) or name</source>
        <translation>Поиск по индексу (0x2201, 2201:1) или имени</translation>
    </message>
    <message>
        <source>Read all</source>
        <translation>Прочитать всё</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>Export DCF…</source>
        <translation>Экспорт DCF…</translation>
    </message>
    <message>
        <source>Import DCF…</source>
        <translation>Импорт DCF…</translation>
    </message>
    <message>
        <source>Device description…</source>
        <translation>Описание устройства…</translation>
    </message>
    <message>
        <source>Use another device description (EDS) for modules of this product</source>
        <translation>Использовать другое описание устройства (EDS) для модулей этого изделия</translation>
    </message>
    <message numerus="yes">
        <source>%1 (product 0x%2, revision 0x%3) from %4; %n object(s)</source>
        <translation>
            <numerusform>%1 (изделие 0x%2, ревизия 0x%3) из %4; %n объект</numerusform>
            <numerusform>%1 (изделие 0x%2, ревизия 0x%3) из %4; %n объекта</numerusform>
            <numerusform>%1 (изделие 0x%2, ревизия 0x%3) из %4; %n объектов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s) about the file</source>
        <translation>
            <numerusform>%n предупреждение о файле</numerusform>
            <numerusform>%n предупреждения о файле</numerusform>
            <numerusform>%n предупреждений о файле</numerusform>
        </translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Индекс</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Доступ</translation>
    </message>
    <message>
        <source>Limits</source>
        <translation>Пределы</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Опрос</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Double-click to edit</source>
        <translation>Двойной щелчок для изменения</translation>
    </message>
    <message>
        <source>This object cannot be written</source>
        <translation>Этот объект не записывается</translation>
    </message>
    <message>
        <source>read failed</source>
        <translation>не прочитано</translation>
    </message>
    <message numerus="yes">
        <source>The module answered %n byte(s); %1 needs more</source>
        <translation>
            <numerusform>Модуль ответил %n байтом; для %1 нужно больше</numerusform>
            <numerusform>Модуль ответил %n байтами; для %1 нужно больше</numerusform>
            <numerusform>Модуль ответил %n байтами; для %1 нужно больше</numerusform>
        </translation>
    </message>
    <message>
        <source>not taken</source>
        <translation>не принято</translation>
    </message>
    <message>
        <source>The device description has no object %1</source>
        <translation>В описании устройства нет объекта %1</translation>
    </message>
    <message>
        <source>%1 cannot be written (%2)</source>
        <translation>%1 не записывается (%2)</translation>
    </message>
    <message>
        <source>"%1" is no %2 value</source>
        <translation>«%1» — не значение типа %2</translation>
    </message>
    <message>
        <source>%1 lies outside %2</source>
        <translation>%1 вне пределов %2</translation>
    </message>
    <message numerus="yes">
        <source>%1 takes %n byte(s); only values of up to 4 bytes are written</source>
        <translation>
            <numerusform>%1 занимает %n байт; записываются только значения до 4 байт</numerusform>
            <numerusform>%1 занимает %n байта; записываются только значения до 4 байт</numerusform>
            <numerusform>%1 занимает %n байт; записываются только значения до 4 байт</numerusform>
        </translation>
    </message>
    <message>
        <source>pending</source>
        <translation>ожидает записи</translation>
    </message>
    <message>
        <source>node %1</source>
        <translation>узел %1</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>не прочитано</translation>
    </message>
    <message>
        <source>These values will be written to the module:</source>
        <translation>В модуль будут записаны эти значения:</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>запись</translation>
    </message>
    <message>
        <source>written</source>
        <translation>записано</translation>
    </message>
    <message>
        <source>holds another value</source>
        <translation>хранит другое значение</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>отклонено</translation>
    </message>
    <message numerus="yes">
        <source>Write (%n)</source>
        <translation>
            <numerusform>Записать (%n)</numerusform>
            <numerusform>Записать (%n)</numerusform>
            <numerusform>Записать (%n)</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot read "%1": %2</source>
        <translation>Не удаётся прочитать «%1»: %2</translation>
    </message>
    <message>
        <source>"%1" is for product 0x%2 of vendor 0x%3, not for this module (product 0x%4 of vendor 0x%5); nothing was written</source>
        <translation>«%1» относится к изделию 0x%2 производителя 0x%3, а не к этому модулю (изделие 0x%4 производителя 0x%5); ничего не записано</translation>
    </message>
    <message>
        <source>%1: "%2" is no %3 value</source>
        <translation>%1: «%2» — не значение типа %3</translation>
    </message>
    <message>
        <source>%1: %2 lies outside %3</source>
        <translation>%1: %2 вне пределов %3</translation>
    </message>
    <message>
        <source>%1: values of more than 4 bytes are not written</source>
        <translation>%1: значения длиннее 4 байт не записываются</translation>
    </message>
    <message>
        <source>"%1" was not imported; nothing was written:
%2</source>
        <translation>«%1» не импортирован; ничего не записано:
%2</translation>
    </message>
    <message>
        <source>Export DCF</source>
        <translation>Экспорт DCF</translation>
    </message>
    <message>
        <source>Device configuration files (*.dcf)</source>
        <translation>Файлы конфигурации устройства (*.dcf)</translation>
    </message>
    <message>
        <source>Import DCF</source>
        <translation>Импорт DCF</translation>
    </message>
    <message>
        <source>Device configuration files (*.dcf *.DCF);;All files (*)</source>
        <translation>Файлы конфигурации устройства (*.dcf *.DCF);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Device description</source>
        <translation>Описание устройства</translation>
    </message>
    <message>
        <source>Device descriptions (*.eds *.EDS *.dcf *.DCF);;All files (*)</source>
        <translation>Описания устройств (*.eds *.EDS *.dcf *.DCF);;Все файлы (*)</translation>
    </message>
    <message>
        <source>"%1" is used for product 0x%2 from the next scan on.</source>
        <translation>«%1» используется для изделия 0x%2 начиная со следующего опроса модулей.</translation>
    </message>
    <message>
        <source>Writing needs the service user</source>
        <translation>Для записи нужен сервисный пользователь</translation>
    </message>
    <message>
        <source>vendor 0x%1 (description: 0x%2)</source>
        <translation>производитель 0x%1 (в описании: 0x%2)</translation>
    </message>
    <message>
        <source>revision 0x%1 (description: 0x%2)</source>
        <translation>ревизия 0x%1 (в описании: 0x%2)</translation>
    </message>
    <message>
        <source>The module reports %1: the description may not fit it.</source>
        <translation>Модуль сообщает: %1; описание может ему не соответствовать.</translation>
    </message>
</context>
<context>
    <name>QEdsFile</name>
    <message>
        <source>comment after the value of %1: "%2" is ignored</source>
        <translation>комментарий после значения %1: «%2» пропущен</translation>
    </message>
    <message>
        <source>%1 is written with "0X"; read as hexadecimal</source>
        <translation>%1 записан с «0X»; прочитан как шестнадцатеричный</translation>
    </message>
    <message>
        <source>%1 "%2" is no number; ignored</source>
        <translation>%1 «%2» — не число; пропущено</translation>
    </message>
    <message>
        <source>the file is not text</source>
        <translation>файл не текстовый</translation>
    </message>
    <message>
        <source>section name without "]"; the section is skipped</source>
        <translation>имя раздела без «]»; раздел пропущен</translation>
    </message>
    <message>
        <source>text after the section name is ignored</source>
        <translation>текст после имени раздела пропущен</translation>
    </message>
    <message>
        <source>more than %1 objects; the rest of the objects is ignored</source>
        <translation>больше %1 объектов; остальные объекты пропущены</translation>
    </message>
    <message>
        <source>section [%1] appears again (first at line %2); its keys are added to it</source>
        <translation>раздел [%1] встречается снова (впервые в строке %2); его ключи добавлены к нему</translation>
    </message>
    <message>
        <source>line without "key=value" is ignored</source>
        <translation>строка без «ключ=значение» пропущена</translation>
    </message>
    <message>
        <source>key outside a section is ignored</source>
        <translation>ключ вне раздела пропущен</translation>
    </message>
    <message>
        <source>key "%1" should be written "%2"</source>
        <translation>ключ «%1» следует писать «%2»</translation>
    </message>
    <message>
        <source>%1 is given again in [%2] (first at line %3); this value is used</source>
        <translation>%1 задан снова в [%2] (впервые в строке %3); используется это значение</translation>
    </message>
    <message>
        <source>no [DeviceInfo] section</source>
        <translation>нет раздела [DeviceInfo]</translation>
    </message>
    <message>
        <source>NodeID %1 is no node id (1 to 127); ignored</source>
        <translation>NodeID %1 — не номер узла (1…127); пропущен</translation>
    </message>
    <message>
        <source>"%1" is no object index; ignored</source>
        <translation>«%1» — не индекс объекта; пропущен</translation>
    </message>
    <message>
        <source>object 0x%1 is listed in [%2] but has no section</source>
        <translation>объект 0x%1 указан в [%2], но у него нет раздела</translation>
    </message>
    <message>
        <source>SupportedObjects says %1 but %2 objects are listed</source>
        <translation>SupportedObjects равно %1, а перечислено объектов: %2</translation>
    </message>
    <message>
        <source>%1: %2 on a %3 is ignored</source>
        <translation>%1: %2 для %3 пропущен</translation>
    </message>
    <message>
        <source>%1: %2 "%3" is outside %4 or no number; no limit</source>
        <translation>%1: %2 «%3» вне диапазона %4 или не число; без предела</translation>
    </message>
    <message>
        <source>%1: LowLimit %2 is above HighLimit %3; no limits</source>
        <translation>%1: LowLimit %2 больше HighLimit %3; без пределов</translation>
    </message>
    <message>
        <source>%1: %2 "%3" does not fit %4; ignored</source>
        <translation>%1: %2 «%3» не подходит к %4; пропущено</translation>
    </message>
    <message>
        <source>%1: %2 %3 lies outside the limits</source>
        <translation>%1: %2 %3 вне пределов</translation>
    </message>
    <message>
        <source>%1 has no ParameterName</source>
        <translation>у %1 нет ParameterName</translation>
    </message>
    <message>
        <source>%1: ObjectType "%2" is unknown; taken as VAR</source>
        <translation>%1: ObjectType «%2» неизвестен; принят как VAR</translation>
    </message>
    <message>
        <source>%1: DataType 0x%2 is no basic type; its value is taken as bytes</source>
        <translation>%1: DataType 0x%2 — не базовый тип; значение принимается как байты</translation>
    </message>
    <message>
        <source>%1 has no DataType; its value is taken as bytes</source>
        <translation>у %1 нет DataType; значение принимается как байты</translation>
    </message>
    <message>
        <source>%1: AccessType "%2" is unknown; taken as ro</source>
        <translation>%1: AccessType «%2» неизвестен; принят как ro</translation>
    </message>
    <message>
        <source>%1 has no AccessType; taken as ro</source>
        <translation>у %1 нет AccessType; принят как ro</translation>
    </message>
    <message>
        <source>section [%1] has a "0x" prefix; read as [%2]</source>
        <translation>раздел [%1] с префиксом «0x»; прочитан как [%2]</translation>
    </message>
    <message>
        <source>object %1 has no ParameterName</source>
        <translation>у объекта %1 нет ParameterName</translation>
    </message>
    <message>
        <source>object %1: ObjectType "%2" is unknown; taken as VAR</source>
        <translation>объект %1: ObjectType «%2» неизвестен; принят как VAR</translation>
    </message>
    <message>
        <source>object %1 is a %2 and has no sub-objects; its [%3subN] sections are ignored</source>
        <translation>объект %1 — %2 и не имеет подобъектов; его разделы [%3subN] пропущены</translation>
    </message>
    <message>
        <source>object %1: CompactSubObj %2 is above 254; 254 are made</source>
        <translation>объект %1: CompactSubObj %2 больше 254; создано 254</translation>
    </message>
    <message>
        <source>object %1 has CompactSubObj and [%2subN] sections; the sections are used where they overlap</source>
        <translation>у объекта %1 есть CompactSubObj и разделы [%2subN]; где они совпадают, используются разделы</translation>
    </message>
    <message>
        <source>object %1 has no SubNumber; the %2 sub-objects found are used</source>
        <translation>у объекта %1 нет SubNumber; используются найденные подобъекты (%2)</translation>
    </message>
    <message>
        <source>object %1: SubNumber is %2 but %3 sub-objects are given; those given are used</source>
        <translation>объект %1: SubNumber равно %2, а задано подобъектов: %3; используются заданные</translation>
    </message>
    <message>
        <source>sub-objects of %1 without its section [%2]; read as a RECORD</source>
        <translation>подобъекты %1 без раздела [%2]; прочитаны как RECORD</translation>
    </message>
    <message>
        <source>the file is larger than %1 MB</source>
        <translation>файл больше %1 МБ</translation>
    </message>
    <message>
        <source>"%1" in [DummyUsage] is ignored</source>
        <translation>«%1» в [DummyUsage] пропущен</translation>
    </message>
    <message>
        <source>object 0x%1 is in no object list; it is used</source>
        <translation>объекта 0x%1 нет ни в одном списке объектов; он используется</translation>
    </message>
    <message>
        <source>the file describes no object</source>
        <translation>в файле не описан ни один объект</translation>
    </message>
</context>
<context>
    <name>QAuditTrail</name>
    <message>
        <source>Cannot read the audit trail %1.</source>
        <translation>Не удаётся прочитать журнал аудита %1.</translation>
    </message>
    <message>
        <source>the line is no record</source>
        <translation>строка не является записью</translation>
    </message>
    <message>
        <source>number %1 where %2 belongs (a record removed or inserted)</source>
        <translation>номер %1 на месте номера %2 (запись удалена или вставлена)</translation>
    </message>
    <message>
        <source>it does not follow the record before it (removed, inserted or changed before it)</source>
        <translation>она не продолжает предыдущую запись (перед ней что-то удалено, вставлено или изменено)</translation>
    </message>
    <message>
        <source>its content was changed</source>
        <translation>её содержимое изменено</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>файл не читается</translation>
    </message>
    <message>
        <source>Audit trail intact: records: %1.</source>
        <translation>Журнал аудита цел: записей: %1.</translation>
    </message>
    <message>
        <source>Audit trail broken at record %1 (line %1 of %2): %3.</source>
        <translation>Журнал аудита нарушен на записи %1 (строка %1 из %2): %3.</translation>
    </message>
</context>
<context>
    <name>QCalibrationProcedure</name>
    <message>
        <source>The reading is %1 mA, but %2 mA was asked for (at most %3 mA apart). Check the current applied and the wiring, then capture again.</source>
        <translation>Показание %1 мА, а требуется %2 мА (расхождение не более %3 мА). Проверьте поданный ток и подключение и снимите снова.</translation>
    </message>
    <message>
        <source>The reading gives no current (the channel's points make no line).</source>
        <translation>Показание не даёт тока (точки канала не задают прямую).</translation>
    </message>
    <message>
        <source>Channel %1: the 4 mA and 20 mA measurements give no calibration (the 20 mA point must lie above the 4 mA point). Measure the points again or cancel and check the wiring.</source>
        <translation>Канал %1: измерения при 4 мА и 20 мА не дают калибровки (точка 20 мА должна лежать выше точки 4 мА). Измерьте точки снова или отмените и проверьте подключение.</translation>
    </message>
</context>
<context>
    <name>QCalibrationFilePlan</name>
    <message>
        <source>The file "%1" was saved from a module with product code %2; this module has product code %3. Nothing was loaded.</source>
        <translation>Файл «%1» сохранён с модуля с кодом изделия %2, а у этого модуля код изделия %3. Ничего не загружено.</translation>
    </message>
</context>
<context>
    <name>QBusTraceFormat</name>
    <message>
        <source>candump log (*.log)</source>
        <translation>Журнал candump (*.log)</translation>
    </message>
    <message>
        <source>Vector ASC log (*.asc)</source>
        <translation>Журнал Vector ASC (*.asc)</translation>
    </message>
    <message>
        <source>PEAK trace 2.1 (*.trc)</source>
        <translation>Трассировка PEAK 2.1 (*.trc)</translation>
    </message>
    <message>
        <source>TRC files of version %1 are not read.</source>
        <translation>Файлы TRC версии %1 не читаются.</translation>
    </message>
</context>
<context>
    <name>QCanAdapterLink</name>
    <message>
        <source>The CAN adapter %1 (%2) left the bus</source>
        <translation>CAN-адаптер %1 (%2) отключился от шины</translation>
    </message>
    <message>
        <source>The CAN adapter %1 (%2) left the bus: %3</source>
        <translation>CAN-адаптер %1 (%2) отключился от шины: %3</translation>
    </message>
    <message>
        <source>There is no CAN plugin "%1" on this computer.
Choose one of: %2.</source>
        <translation>На этом компьютере нет модуля CAN «%1».
Выберите один из: %2.</translation>
    </message>
    <message>
        <source>The CAN adapter %1 (%2) could not be opened: %3</source>
        <translation>Не удалось открыть CAN-адаптер %1 (%2): %3</translation>
    </message>
    <message>
        <source>the interface refused</source>
        <translation>интерфейс отказал</translation>
    </message>
    <message>
        <source>error-active</source>
        <translation>активный режим</translation>
    </message>
    <message>
        <source>error warning</source>
        <translation>предупреждение</translation>
    </message>
    <message>
        <source>error-passive</source>
        <translation>пассивный режим</translation>
    </message>
    <message>
        <source>bus-off</source>
        <translation>отключение от шины</translation>
    </message>
</context>
</TS>
